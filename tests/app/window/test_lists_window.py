#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Real-window test of the groups list's editor, export and import.

Starts its own Xvfb (no window manager) and runs `quorvel` with a temporary HOME.
Through mouse and keyboard it adds a group with a chosen icon, exports all groups
to a file, imports that file again and tries a file that is no export; after each
step the database is read with the sqlite3 command-line tool, and the export file
is decompressed with standard zlib and parsed as XML. Screenshots go to SHOT_DIR.

usage: test_lists_window.py QUORVEL SHOT_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zlib

import xharness
from xharness import (check, choose_file, click, database_path, dismiss_information, empty_shots_folder, geometry,
                      near, open_group_menu, pixel, screenshot, session, start_app, start_xvfb, summary, wait_for)

QUORVEL, SHOTS = sys.argv[1], sys.argv[2]
session.shots = SHOTS
SCREEN_W, SCREEN_H = 1280, 800
TITLE = 'Trips & "plans"'
FIREWALL = "276f5ce35"
DEFAULT_GROUPS = [("Social Media", "b0d88b97b"), ("Homebanking", "8fdcd626d"),
                  ("Online Shopping", "587d11248"), ("Forums", "c4a062ad7"),
                  ("Databases", "d52abae8f"), ("eMails", "c769a72fc")]

HOME = ""


def sql(query):
    """Rows through the sqlite3 command-line tool, one tuple per line."""
    out = subprocess.run(["sqlite3", "-separator", "\x1f", database_path(HOME), query],
                         capture_output=True, text=True, check=True).stdout
    return [tuple(line.split("\x1f")) for line in out.splitlines()]


def groups_in_database():
    return [(title, icon) for title, icon in sql("SELECT TITLE, ICON_ID FROM CGROUP ORDER BY GID")]


# --- steps -------------------------------------------------------------------------
def start_quorvel():
    proc, window = start_app([QUORVEL], 15, subprocess.DEVNULL, subprocess.DEVNULL)
    wx, wy, _, _ = geometry(window)
    # The first group row is selected (blue) once the view has painted. Screenshots
    # are slow: polled sparingly so parallel tests keep their share of the machine.
    painted = wait_for(lambda: near(pixel(screenshot("_probe"), wx + 195, wy + 75), (0x51, 0xB1, 0xEB), 30),
                       timeout=20, step=0.3)
    check(painted, "the main view has painted with the first group selected")
    return proc, wx, wy


def choose_firewall_icon(ex, ey):
    """In the group editor at (ex, ey): opens the icon picker and chooses "firewall"."""
    click(ex + 35, ey + 65)                    # the icon picker
    # The table hangs below the picker on white; its first cell holds the blue "bitcoin".
    shown = wait_for(lambda: near(pixel(screenshot("_probe"), ex + 10 + 3, ey + 90 + 3), (255, 255, 255), 6),
                     timeout=5, step=0.2)
    shot = screenshot("2-icon-table")
    check(shown, "icon table has a white background")
    check(any(near(pixel(shot, ex + 10 + 22, ey + 90 + y), (0x48, 0xA8, 0xE9), 40) for y in range(10, 34, 3)),
          "icon table shows the first icon")
    # "firewall" is the seventh icon: column 2, row 1 of the 40-pixel grid.
    click(ex + 10 + 2 + 80 + 20, ey + 90 + 2 + 40 + 20)
    check(wait_for(lambda: not near(pixel(screenshot("_probe"), ex + 10 + 3, ey + 90 + 3), (255, 255, 255), 6),
                   timeout=5, step=0.2), "the icon table closes on a choice")


def add_group(wx, wy):
    xharness.add_group(wx, wy, TITLE, "3-icon-chosen", before_save=choose_firewall_icon)

    stored = wait_for(lambda: len(groups_in_database()) == 7, timeout=5)
    check(stored, "the new group is in the database")
    check(groups_in_database()[-1:] == [(TITLE, FIREWALL)],
          f"sqlite3 shows the title and the chosen icon ({groups_in_database()[-1:]})")
    time.sleep(0.6)
    shot = screenshot("4-group-added")
    check(near(pixel(shot, wx + 195, wy + 50 + 6 * 50 + 25), (0x51, 0xB1, 0xEB), 30), "the new group's row is selected")


def export_all(wx, wy, out_folder):
    if not open_group_menu(wx, wy, 1):        # "Export all"
        return None
    if not choose_file("Choose a file to export all groups...", os.path.join(out_folder, "backup"), "5-export-dialog"):
        return None
    dismiss_information("6-export-done")
    path = os.path.join(out_folder, "backup.quorvel_export")
    check(os.path.isfile(path), "the export file has the extension appended")
    return path


def check_export_file(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data[:2] == b"\x78\xda", f"a zlib stream at level 9 (header {data[:2].hex()})")
    text = zlib.decompress(data)
    check(text.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<quorvel-xml>'),
          "declaration, two CR LF, the root element")
    check(text.endswith(b"</quorvel-xml>\r\n"), "ends with the root and CR LF")
    root = ET.fromstring(text)
    check(root.tag == "quorvel-xml", "root element quorvel-xml")
    exported = [(g.get("TITLE"), g.get("ICON_ID")) for g in root]
    check([g.tag for g in root] == ["group"] * 7, "seven group elements")
    check(exported == groups_in_database(), f"the file holds the database's groups ({exported[-1]})")
    check(all(g.get("NOTES") == "" for g in root), "NOTES written for every group")


def import_file(wx, wy, path, shot):
    if not open_group_menu(wx, wy, 3):        # "Import"
        return None
    if not choose_file("Choose a file to import group...", path, shot + "-dialog"):
        return None
    return dismiss_information(shot)


def main():
    global HOME
    empty_shots_folder()

    xvfb, display = start_xvfb(SCREEN_W, SCREEN_H)
    HOME = tempfile.mkdtemp(prefix="quorvel-lists-window-")
    session.env = dict(os.environ, DISPLAY=display, HOME=HOME)
    out_folder = os.path.join(HOME, "exports")
    os.makedirs(out_folder)
    app = None

    try:
        app, wx, wy = start_quorvel()
        screenshot("1-start")
        check(groups_in_database() == DEFAULT_GROUPS, "sqlite3 shows the six default groups")

        add_group(wx, wy)

        exported = export_all(wx, wy, out_folder)
        if exported:
            check_export_file(exported)
            completed_width = import_file(wx, wy, exported, "7-import-done")
            check(groups_in_database() == (DEFAULT_GROUPS + [(TITLE, FIREWALL)]) * 2,
                  "sqlite3 shows every group twice after the import")
            credentials = sql("SELECT COUNT(*) FROM CREDENTIAL")
            check(credentials == [("0",)], "no credentials appeared from nowhere")
            time.sleep(0.5)
            shot = screenshot("8-list-reloaded")
            # Row 10 (the imported "Online Shopping") is painted: the list reloaded.
            check(not near(pixel(shot, wx + 25, wy + 50 + 10 * 50 + 25), (255, 255, 255), 8),
                  "the list shows the imported rows")

            bad = os.path.join(out_folder, "not-an-export.quorvel_export")
            with open(bad, "wb") as f:
                f.write(b"<quorvel-xml><group TITLE='plain text, not zlib'/></quorvel-xml>")
            failed_width = import_file(wx, wy, bad, "9-import-failed")
            check(len(groups_in_database()) == 14, "a file that is no export adds nothing")
            check(bool(completed_width and failed_width) and failed_width > completed_width + 100,
                  f"the failure alert's message is the longer one ({failed_width} > {completed_width} pixels)")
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
