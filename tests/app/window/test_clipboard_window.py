#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The clipboard's clearing and the renewal reminders, in a real window.

Starts its own Xvfb and runs `quorvel` on a temporary HOME whose database holds
credentials renewed around a 90-day reminder limit. Checks the due marks in the
table, then copies Lion's password again and again, reading the X clipboard with
xclip: still ours after N seconds -> cleared; replaced by another program ->
untouched; copied again -> the wait starts anew; N = 0 -> never, and every paste
meanwhile answered; and a quit (SIGINT) with a password waiting -> the clipboard
is empty afterwards. The program's clock starts at a fixed day (faketime), from which the
renewal dates are counted.

usage: test_clipboard_window.py QUORVEL SHOT_DIR
"""
import datetime
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import xharness
from xharness import (check, database_path, empty_shots_folder, geometry, near, pixel, remove_probe_shot,
                      screenshot, session, settings_path, start_app, start_xvfb, summary, wait_for, write_settings, x)

QUORVEL, SHOTS = sys.argv[1], sys.argv[2]
session.shots = SHOTS
MASTER_KEY = "Correct horse 42"
PICKER_ORDER = ["Spider", "Dog", "Rat", "Whale", "Lion", "Panda", "Crow", "Bear", "Fox", "Cat",
                "Hyena", "Gull", "Turtle", "Ape", "Wolf", "Wasp", "Bat", "Zebra", "Shark", "Duck"]
GENERATE_X = 206 + (1000 - 206) - 265 + 40
# The badge of a due "Last Renewal" cell: the table's left edge 206 + 20, the two first columns 520.
BADGE_X = 206 + 20 + 520 + 150 - 8 - 11
DUE_ORANGE = (0xE0, 0x7B, 0x00)
WX = WY = 0
HOME = ""
# The program's "today" (faketime): the renewal ages count from it.
TODAY = datetime.date(2031, 7, 4)
UNDIMMED = None   # the banner's pixel with no overlay shown


def click(rx, ry):
    xharness.click(WX + rx, WY + ry)
    time.sleep(0.15)


def clipboard():
    return xharness.selection_text()


def password_on_clipboard():
    """A 12-character text on the clipboard: until the copy is made, another program's
    text may still be there."""
    text = clipboard()
    return text if text and len(text) == 12 else None


def settings(clear_seconds):
    write_settings(HOME, {"mainwindow.x": "100", "mainwindow.y": "50", "first.run": "0",
                          "opt.scramble.animals": "0", "generate.ask.password.once": "1",
                          "renewal.reminder.days": "90", "clipboard.clear.seconds": clear_seconds})


def make_database(today):
    os.makedirs(os.path.dirname(database_path(HOME)), exist_ok=True)
    with sqlite3.connect(database_path(HOME)) as db:
        db.execute("CREATE TABLE CGROUP ( GID INTEGER PRIMARY KEY AUTOINCREMENT, P_GID INTEGER, TITLE TEXT, NOTES TEXT, ICON_ID TEXT );")
        db.execute("CREATE TABLE CREDENTIAL ( CID INTEGER PRIMARY KEY AUTOINCREMENT, GID INTEGER, HOST TEXT, ACCOUNT TEXT, COMPLEXITY INTEGER, PLENGTH INTEGER );")
        db.execute("CREATE TABLE RENEWAL_HISTORY ( RDHID INTEGER PRIMARY KEY AUTOINCREMENT, CID INTEGER, RDATE TEXT );")
        for title, icon in [("Social Media", "b0d88b97b"), ("Homebanking", "8fdcd626d")]:
            db.execute("INSERT INTO CGROUP (TITLE,ICON_ID) VALUES (?,?)", (title, icon))
        rows = [(1, "clip.example", 0), (1, "inside.example", 89), (1, "edge.example", 90), (1, "past.example", 91),
                (2, "other.example", 400)]
        for gid, host, age in rows:
            cid = db.execute("INSERT INTO CREDENTIAL (GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH) VALUES (?,?,?,1,12)",
                             (gid, host, "alice")).lastrowid
            date = (today - datetime.timedelta(days=age)).strftime("%Y-%m-%d")
            db.execute("INSERT INTO RENEWAL_HISTORY (CID,RDATE) VALUES (?,?)", (cid, date))


def copy_lion():
    """Generates for the first credential and chooses Lion; returns when the copy is made."""
    click(400, 162)
    click(GENERATE_X, 75)
    # Asked once (the setting): the generator is 120 high; its key field has the focus.
    check(xharness.wait_for_overlay(WX, WY, 500, 120), "the generator slid down")
    x("xdotool", "type", "--delay", "15", MASTER_KEY)
    x("xdotool", "key", "Return")
    px, py = xharness.PICKER_X, xharness.PICKER_Y
    check(xharness.wait_for_picker(WX, WY, timeout=60), "the picker came up")
    i = PICKER_ORDER.index("Lion")
    click(px + 10 + 170 * (i % 4) + 85, py + 42 + 95 * (i // 4) + 47)
    copied_at = time.monotonic()
    password = wait_for(password_on_clipboard, timeout=5)
    check(password is not None, "Lion's password is on the clipboard")
    check(xharness.wait_for_view(WX, WY, UNDIMMED), "the copy's notice has gone")
    return password, copied_at


def describe(text, password):
    """What the clipboard held, without showing a password."""
    if text is None:
        return "no answer from the clipboard's owner"
    if text == password:
        return "the password"
    return "empty" if text == "" else f"another text of {len(text)} characters"


def wait_until(moment):
    time.sleep(max(0.0, moment - time.monotonic()))


def cleared_by(moment):
    """True once the clipboard is empty, read again and again until the moment."""
    return bool(wait_for(lambda: clipboard() == "", timeout=max(0.0, moment - time.monotonic()), step=0.3))


def main():
    global HOME, WX, WY, UNDIMMED
    empty_shots_folder()
    xvfb, display = start_xvfb(1280, 800)
    HOME = tempfile.mkdtemp(prefix="quorvel-clip-")
    session.env = dict(os.environ, DISPLAY=display, HOME=HOME)
    session.env.pop("XDG_CONFIG_HOME", None)
    os.makedirs(os.path.dirname(settings_path(HOME)), exist_ok=True)
    make_database(TODAY)
    settings("4")
    app = None
    user = None

    try:
        app, window = start_app([QUORVEL], 20, subprocess.PIPE, subprocess.STDOUT,
                                env=dict(session.env, **xharness.faketime_env(TODAY.isoformat())))
        WX, WY, _, _ = geometry(window)
        check(wait_for(lambda: near(pixel(screenshot("_probe"), WX + 9, WY + 15), (0x48, 0xA8, 0xE9), 30),
                       timeout=15, step=0.25), "the main view has painted")
        UNDIMMED = xharness.banner_pixel(WX, WY)

        # ---- reminders: rows 0..3 of group 1 are 0, 89, 90 and 91 days old -----------------
        time.sleep(0.5)
        shot = screenshot("1-due-marks")
        for row, due in [(0, False), (1, False), (2, True), (3, True)]:
            check(near(pixel(shot, WX + BADGE_X, WY + 162 + 25 * row), DUE_ORANGE, 20) == due,
                  f"row {row} {'carries' if due else 'has no'} due mark")
        x("xdotool", "mousemove", str(WX + BADGE_X), str(WY + 162 + 25 * 3))
        time.sleep(1.5)
        screenshot("2-due-tooltip")

        # ---- still ours after N -> cleared ---------------------------------------------
        password, at = copy_lion()
        screenshot("3-after-copy")
        check(cleared_by(at + 4 + 10), "still ours after 4 s: cleared")

        # ---- replaced by another program -> untouched ---------------------------------------
        password, at = copy_lion()
        user = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=session.env, stdin=subprocess.PIPE)
        user.communicate(b"the user's own text")
        check(wait_for(lambda: clipboard() == "the user's own text", timeout=3), "another program took the clipboard")
        wait_until(at + 4 + 2.0)
        check(clipboard() == "the user's own text", "replaced by the user: untouched")

        # ---- copied again -> the wait starts anew --------------------------------------------
        # Long enough for a second copy to come before the first one's time is up, even on a
        # busy machine where a generation and the picker take many seconds.
        again = 40
        settings(str(again))
        first, first_at = copy_lion()
        second, second_at = copy_lion()
        check(second_at - first_at < again - 2, f"the second copy came {second_at - first_at:.1f} s after the first")
        wait_until(first_at + again + 1.0)
        check(clipboard() == second, f"copied again: still there after the first copy's {again} s")
        check(cleared_by(second_at + again + 10), f"copied again: cleared after the second copy's {again} s")

        # ---- N = 0 -> never -----------------------------------------------------------------
        settings("0")
        password, at = copy_lion()
        # Pasted again and again meanwhile, as a user would while the program sits idle.
        reads = []
        while time.monotonic() < at + 8:
            reads.append(clipboard())
            time.sleep(0.4)
        odd = [describe(text, password) for text in reads if text != password]
        check(not odd, f"N = 0: never cleared, every one of {len(reads)} pastes answered {odd}")

        # ---- quit with a password waiting -> cleared ------------------------------------------
        settings("60")
        password, at = copy_lion()
        app.send_signal(signal.SIGINT)
        check(app.wait(timeout=60) == 0, "the program quit cleanly")
        check(clipboard() == "", "after the quit the clipboard is empty")
        output = app.stdout.read().decode(errors="replace")
        check(password not in output and MASTER_KEY not in output, "no secret in the program's output")
    finally:
        if app is not None and app.poll() is None:
            app.kill()
            app.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(HOME, ignore_errors=True)
        remove_probe_shot()

    return summary()


if __name__ == "__main__":
    sys.exit(main())
