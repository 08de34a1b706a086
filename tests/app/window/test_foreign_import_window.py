#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Real-window test of "Import from another program...".

Starts its own Xvfb (no window manager) and runs `quorvel` with a temporary HOME. From the
groups list's menu it opens the dialog, chooses KeePass 2's XML export of the onboard
fixtures in the file dialog, checks the preview's rows, imports, and checks the new groups
in the list and in the database (read with the sqlite3 command-line tool), and that no
password of the file reached it. Screenshots go to SHOT_DIR.

usage: test_foreign_import_window.py QUORVEL SHOT_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

from xharness import (check, choose_file, click, database_path, dismiss_information, empty_shots_folder, geometry,
                      near, open_group_menu, pixel, screenshot, session, start_app, start_xvfb, summary, wait_for,
                      wait_for_overlay, x)

QUORVEL, SHOTS = sys.argv[1], sys.argv[2]
session.shots = SHOTS
SCREEN_W, SCREEN_H = 1280, 800
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "store", "onboard", "fixtures",
                       "keepass.xml")
# What the fixture holds, by hand: three entries to keep, each in a group of its own; the
# others are in the recycle bin or lack an address or a user name.
EXPECTED_ROWS = [("KeePass", "www.example.com"), ("eMail", "mail.example.org"), ("eMail/Work", "work.example.com")]
MENU_ITEM = 6                                  # "Import from another program..."

# The dialog: 640 x 440 at the top centre of the 1000-wide window; its preview table below
# the three rows of file, format and group, its buttons at the bottom right.
DIALOG_W, DIALOG_H = 640, 440
DIALOG_X, DIALOG_Y = (1000 - DIALOG_W) // 2, -1
CHOOSE_BUTTON = (DIALOG_W - 10 - 60, 10 + 24 + 15)
IMPORT_BUTTON = (DIALOG_W - 10 - 100 - 50, DIALOG_H - 10 - 16)
PREVIEW_TOP = 10 + 24 + 3 * 30 + 4
HEADER_H, ROW_H = 28, 22

HOME = ""


def sql(query):
    out = subprocess.run(["sqlite3", "-separator", "\x1f", database_path(HOME), query],
                         capture_output=True, text=True, check=True).stdout
    return [tuple(line.split("\x1f")) for line in out.splitlines()]


def has_ink(shot, left, top, width, height):
    """True when the area shows dark text."""
    darkest = x("/usr/bin/convert", shot, "-crop", f"{width}x{height}+{left}+{top}", "+repage",
                "-colorspace", "Gray", "-format", "%[fx:int(255*minima)]", "info:")
    return darkest.isdigit() and int(darkest) < 120


def row_has_ink(shot, dx, dy, row):
    """True when the preview row's group cell shows dark text."""
    return has_ink(shot, dx + 14, dy + PREVIEW_TOP + HEADER_H + row * ROW_H + 2, 200, ROW_H - 4)


def main():
    global HOME
    empty_shots_folder()
    xvfb, display = start_xvfb(SCREEN_W, SCREEN_H)
    HOME = tempfile.mkdtemp(prefix="quorvel-foreign-window-")
    session.env = dict(os.environ, DISPLAY=display, HOME=HOME)
    app = None

    try:
        app, window = start_app([QUORVEL], 15, subprocess.DEVNULL, subprocess.DEVNULL)
        wx, wy, _, _ = geometry(window)
        painted = wait_for(lambda: near(pixel(screenshot("_probe"), wx + 195, wy + 75), (0x51, 0xB1, 0xEB), 30),
                           timeout=20, step=0.3)
        check(painted, "the main view has painted with the first group selected")
        groups_before = [title for title, in sql("SELECT TITLE FROM CGROUP ORDER BY GID")]
        screenshot("1-start")

        dx, dy = wx + DIALOG_X, wy + DIALOG_Y
        if open_group_menu(wx, wy, MENU_ITEM) and check(wait_for_overlay(wx, wy, DIALOG_W, DIALOG_H),
                                                        "the import dialog slides in"):
            empty = screenshot("2-dialog")
            check(not row_has_ink(empty, dx, dy, 0), "the preview is empty before a file is chosen")
            click(dx + CHOOSE_BUTTON[0], dy + CHOOSE_BUTTON[1])
            if choose_file("Choose the export of another program...", os.path.abspath(FIXTURE), "3-file-dialog"):
                shown = wait_for(lambda: row_has_ink(screenshot("_probe"), dx, dy, 0), timeout=10, step=0.3)
                preview = screenshot("4-preview")
                check(shown, "the preview shows a row once the file is read")
                rows = [row_has_ink(preview, dx, dy, r) for r in range(len(EXPECTED_ROWS) + 1)]
                check(rows == [True] * len(EXPECTED_ROWS) + [False],
                      f"the preview has one row per new group ({rows})")
                check(sql("SELECT COUNT(*) FROM CREDENTIAL") == [("0",)], "the preview stores nothing")

                click(dx + IMPORT_BUTTON[0], dy + IMPORT_BUTTON[1])
                check(dismiss_information("5-imported") is not None, "the summary is shown after the import")

        time.sleep(0.6)
        shot = screenshot("6-list")
        groups = [title for title, in sql("SELECT TITLE FROM CGROUP ORDER BY GID")]
        check(groups == groups_before + [title for title, _ in EXPECTED_ROWS],
              f"sqlite3 shows the three new groups after the default ones ({groups[len(groups_before):]})")
        stored = sql("SELECT g.TITLE, c.HOST FROM CREDENTIAL c JOIN CGROUP g ON g.GID = c.GID ORDER BY g.GID")
        check(stored == EXPECTED_ROWS, f"each new group holds its one credential ({stored})")
        with open(database_path(HOME), "rb") as f:
            check(b"Kp-Secret-" not in f.read(), "no password of the file is in the database")
        # The list's rows are 50 high below the 50-high header; the new groups have no icon, and
        # the first row, selected, writes white on blue.
        shown = [has_ink(shot, wx + 5, wy + 50 + row * 50 + 10, 190, 30) for row in range(1, len(groups) + 1)]
        check(shown == [True] * (len(groups) - 1) + [False], f"the groups list shows a row per group ({shown})")
    finally:
        if app is not None:
            app.send_signal(signal.SIGINT)
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
        xvfb.terminate()
        xvfb.wait()
        subprocess.run(["rm", "-rf", HOME])

    return summary()


if __name__ == "__main__":
    sys.exit(main())
