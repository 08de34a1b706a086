#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The main flow with the keyboard alone, in a real window (Xvfb, no window manager).

No click at all after the start: typing goes to the search box, which finds the
credential; Return opens the generator; the master key is typed twice (Tab between the
fields); Return generates; the arrow keys move among the animals and Return picks one;
the clipboard then holds the console's password for that animal. Escape closes the
picker without copying anything and cancels the generator; Tab reaches the dialog's
buttons (Space on "Cancel" closes it) and goes round inside the dialog both ways; Ctrl+F brings the focus back to the search box;
a custom renewal date that is not written YYYY-MM-DD is refused and records nothing.

usage: test_keyboard_window.py QUORVEL SHOT_DIR
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

import xharness
from xharness import (check, database_path, empty_shots_folder, geometry, near, pixel, remove_probe_shot,
                      screenshot, session, settings_path, start_app, start_xvfb, summary, wait_for, windows_named,
                      write_settings, x)

QUORVEL, SHOTS = sys.argv[1], sys.argv[2]
session.shots = SHOTS
MASTER_KEY = "Keys only 42"
HOST, ACCOUNT, DATE = "keys.example", "carol", "2021-03-04"

# The unscrambled picker order, four tiles a row.
PICKER_ORDER = ["Spider", "Dog", "Rat", "Whale", "Lion", "Panda", "Crow", "Bear", "Fox", "Cat",
                "Hyena", "Gull", "Turtle", "Ape", "Wolf", "Wasp", "Bat", "Zebra", "Shark", "Duck"]
SELECTED_ROW = (0xD6, 0xED, 0xFA)
HOME = ""
WX = WY = 0


def key(*names):
    for name in names:
        x("xdotool", "key", name)
        time.sleep(0.1)


def type_text(text):
    x("xdotool", "type", "--delay", "15", text)


def shot_pixel(name, rx, ry):
    return pixel(screenshot(name), WX + rx, WY + ry)


def picker_up():
    return xharness.picker_shown(screenshot("_probe"), WX + xharness.PICKER_X, WY + xharness.PICKER_Y)


def row_selected(row=0):
    return near(shot_pixel("_probe", 400, 162 + 25 * row), SELECTED_ROW, 6)


def console_password(animal, date):
    result = subprocess.run([QUORVEL, "--console", "-h", HOST, "-a", ACCOUNT, "-r", date, "-c", "1", "-l", "12"],
                            input=f"{MASTER_KEY}\n{MASTER_KEY}\n", capture_output=True, text=True,
                            env=dict(session.env, DISPLAY=""), timeout=300)
    for line in result.stdout.splitlines():
        if line.startswith(animal + "\t"):
            return line[len(animal) + 1:-1]
    return None


def make_home():
    os.makedirs(os.path.dirname(database_path(HOME)), exist_ok=True)
    os.makedirs(os.path.dirname(settings_path(HOME)), exist_ok=True)
    with sqlite3.connect(database_path(HOME)) as db:
        db.execute("CREATE TABLE CGROUP ( GID INTEGER PRIMARY KEY AUTOINCREMENT, P_GID INTEGER, TITLE TEXT, NOTES TEXT, ICON_ID TEXT );")
        db.execute("CREATE TABLE CREDENTIAL ( CID INTEGER PRIMARY KEY AUTOINCREMENT, GID INTEGER, HOST TEXT, ACCOUNT TEXT, COMPLEXITY INTEGER, PLENGTH INTEGER );")
        db.execute("CREATE TABLE RENEWAL_HISTORY ( RDHID INTEGER PRIMARY KEY AUTOINCREMENT, CID INTEGER, RDATE TEXT );")
        db.execute("INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('Social Media','b0d88b97b')")
        db.execute("INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('Work','8fdcd626d')")
        cid = db.execute("INSERT INTO CREDENTIAL (GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH) VALUES (2,?,?,1,12)",
                         (HOST, ACCOUNT)).lastrowid
        db.execute("INSERT INTO RENEWAL_HISTORY (CID,RDATE) VALUES (?,?)", (cid, DATE))
    write_settings(HOME, {"mainwindow.x": "100", "mainwindow.y": "50", "first.run": "0",
                          "opt.scramble.animals": "0", "clipboard.clear.seconds": "0"})


def history():
    with sqlite3.connect(database_path(HOME)) as db:
        return [r[0] for r in db.execute("SELECT RDATE FROM RENEWAL_HISTORY ORDER BY RDHID")]


def open_generator_for_the_host():
    """Search for the host with the focus wherever the main view left it, then Return."""
    key("ctrl+f")
    type_text("keys.ex")
    check(wait_for(row_selected, timeout=5, step=0.3), "the search selected the credential's row")
    key("Return")
    time.sleep(1.0)


def main():
    global HOME, WX, WY
    empty_shots_folder()
    xvfb, display = start_xvfb(1280, 800)
    HOME = tempfile.mkdtemp(prefix="quorvel-keys-")
    session.env = dict(os.environ, DISPLAY=display, HOME=HOME)
    session.env.pop("XDG_CONFIG_HOME", None)
    make_home()
    app = None
    output = ""

    try:
        app, window = start_app([QUORVEL], 20, subprocess.PIPE, subprocess.STDOUT)
        WX, WY, _, _ = geometry(window)
        check(wait_for(lambda: near(shot_pixel("_probe", 9, 15), (0x48, 0xA8, 0xE9), 30), timeout=15, step=0.25),
              "the main view has painted")
        time.sleep(0.5)

        # ---- typing at start goes to the search box ----------------------------------------
        # Without a window manager nobody gives the new window the X keyboard; a click on
        # the banner, which takes no keys itself, stands in for the manager's activation.
        xharness.click(WX + 400, WY + 20)
        time.sleep(0.3)
        type_text("keys")
        check(wait_for(row_selected, timeout=5, step=0.3), "typing at start searched and selected the row")
        screenshot("1-found")

        # ---- Return opens the generator; the key twice; Return generates ---------------------
        key("Return")
        time.sleep(1.0)
        screenshot("2-generator")
        type_text(MASTER_KEY)
        key("Tab")
        type_text(MASTER_KEY)
        key("Return")
        check(bool(wait_for(picker_up, timeout=120, step=0.3)), "the picker came up")
        time.sleep(1.0)          # done sliding in; the first tile has the keyboard
        screenshot("3-picker")

        # ---- arrows move among the animals, Return picks -----------------------------------
        # The first tile has the focus; Down goes one row of four further, Right one tile.
        key("Down", "Right", "Left")
        key("Return")
        password = wait_for(xharness.selection_text, timeout=5)
        expected = console_password(PICKER_ORDER[4], DATE)
        check(expected is not None and password == expected,
              f"the clipboard holds {PICKER_ORDER[4]}'s password for {DATE}")
        time.sleep(2.5)   # the notice comes and goes

        # ---- Escape closes the picker and copies nothing ------------------------------------
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"before", env=session.env, timeout=10)
        open_generator_for_the_host()
        type_text(MASTER_KEY)
        key("Tab")
        type_text(MASTER_KEY)
        key("Return")
        check(bool(wait_for(picker_up, timeout=120, step=0.3)), "the picker came up again")
        time.sleep(1.0)
        key("Right", "Escape")
        check(bool(wait_for(lambda: not picker_up(), timeout=5, step=0.3)), "Escape closed the picker")
        time.sleep(0.5)
        check(xharness.selection_text() == "before", "Escape copied nothing")
        screenshot("4-picker-escaped")

        # ---- Escape cancels the generator -------------------------------------------------
        open_generator_for_the_host()
        screenshot("5-generator-again")
        key("Escape")
        time.sleep(1.0)
        screenshot("6-generator-escaped")
        # The view takes keys again: Ctrl+F and a search work (they would not behind a dialog).
        key("ctrl+f", "ctrl+a", "BackSpace")
        type_text("nothing-like-it")
        key("ctrl+a", "BackSpace")
        type_text("keys")
        check(wait_for(row_selected, timeout=5, step=0.3), "the view took the keys after Escape")

        # ---- Tab reaches the buttons: Space on "Cancel" closes the dialog --------------------
        key("Return")
        time.sleep(1.0)
        key("Tab", "Tab")        # master key -> confirmation -> Cancel
        screenshot("7-cancel-focused")
        key("space")
        time.sleep(1.0)
        key("ctrl+f", "ctrl+a", "BackSpace")
        type_text("keys")
        check(wait_for(row_selected, timeout=5, step=0.3), "Space on the focused Cancel closed the generator")

        # ---- Tab goes round inside the dialog, both ways, and never into the view behind -----
        time.sleep(2.5)   # the notice of the first copy is long gone; nothing else is queued
        open_generator_for_the_host()
        key("Tab", "Tab", "Tab", "Tab")                  # key -> confirmation -> Cancel -> Generate -> key
        type_text(MASTER_KEY)
        key("shift+Tab", "shift+Tab", "shift+Tab")       # key -> Generate -> Cancel -> confirmation
        type_text(MASTER_KEY)
        screenshot("7b-tab-round")
        key("Return")
        check(bool(wait_for(picker_up, timeout=120, step=0.3)),
              "Tab and Shift+Tab went round the generator: the keys reached its two fields and Return generated")
        time.sleep(1.0)
        key("Escape")
        check(bool(wait_for(lambda: not picker_up(), timeout=5, step=0.3)), "Escape closed that picker")
        time.sleep(0.5)

        # ---- Renew: a custom date in another form is refused, nothing recorded ------------
        before = history()
        time.sleep(1.0)
        key("ctrl+r")            # Renew, for the selected row
        time.sleep(1.0)
        screenshot("8-renew")
        # The renewal box shows the newest date; the date field holds the focus.
        key("ctrl+a")
        type_text("2024-6-1")
        key("Tab")
        type_text(MASTER_KEY)
        key("Tab")
        type_text(MASTER_KEY)
        key("Return")
        info = wait_for(lambda: windows_named("Info"), timeout=10)
        check(bool(info), "a custom date written 2024-6-1 is refused with a message")
        screenshot("9-date-refused")
        key("Return")            # Ok
        check(bool(wait_for(lambda: not windows_named("Info"), timeout=5)), "Return closed the message")
        check(history() == before, f"nothing was recorded ({history()})")
        check(not windows_named("Please wait."), "no generation ran")
    finally:
        if app is not None and app.poll() is None:
            app.terminate()
            try:
                output = app.communicate(timeout=30)[0].decode(errors="replace")
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(HOME, ignore_errors=True)
        remove_probe_shot()
        if output.strip():
            print("--- program output ---\n" + output[-4000:])
        check(MASTER_KEY not in output, "the master key never reached the program's output")

    return summary()


if __name__ == "__main__":
    sys.exit(main())
