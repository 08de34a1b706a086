#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Server sync in a real window, against a private PostgreSQL.

Starts its own PostgreSQL (pgserver.py) and Xvfb, and runs `quorvel` on a temporary
HOME whose settings name the server with the manual box unticked. Checks, reading the
server with psql and the desktop's database with sqlite3: the desktop syncs at start;
a group added in the window reaches the server shortly after; a group that a second
machine (`quorvel sync` from another HOME) sent is pulled by "Sync now" in the groups
menu and shown in the list; the status line says "Synced HH:MM" and, with the server
stopped, "Server unreachable, working offline", while the desktop goes on storing.
The status line is drawn in a monospaced face, so its inked width tells how many
characters it holds. Screenshots go to SHOT_DIR.

usage: test_sync_window.py QUORVEL SHOT_DIR
"""
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import xharness
from xharness import (check, database_path, empty_shots_folder, geometry, pixel, remove_probe_shot, screenshot,
                      session, settings_path, start_app, start_xvfb, summary, wait_for, windows_named, write_settings)
import pgserver

QUORVEL, SHOTS = sys.argv[1], sys.argv[2]
session.shots = SHOTS
SCREEN_W, SCREEN_H = 1280, 800
ADDED_HERE = "Added on the desktop"
ADDED_THERE = "Sent from the laptop"
ADDED_OFFLINE = "Stored while offline"

RELEASE = "Release: 1.0.2"
SYNCED = RELEASE + " | Synced 00:00"
UNREACHABLE = RELEASE + " | Server unreachable, working offline"

SYNC_NOW = 5    # "Sync now", the last item of the groups list's menu


def server_groups(pg):
    return [row[0] for row in pg.psql("quorvel", "SELECT title FROM quorvel.groups WHERE NOT deleted ORDER BY title")]


def local_groups(home):
    with sqlite3.connect(database_path(home)) as db:
        return [row[0] for row in db.execute("SELECT TITLE FROM CGROUP ORDER BY GID")]


def status_ink(wx, wy, shot):
    """Left and right edge of the dark ink in the status line's box (7, 33), 11 high; its
    first 600 pixels, which the header's buttons leave free."""
    path = screenshot(shot)
    width = 600
    out = subprocess.run(["/usr/bin/convert", path, "-crop", f"{width}x11+{wx + 7}+{wy + 33}", "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    columns = [col for col in range(width)
               if any(all(c < 90 for c in out[(row * width + col) * 3:(row * width + col) * 3 + 3]) for row in range(11))]
    return (columns[0], columns[-1]) if columns else (0, 0)


def same_length(a, b):
    """Two inked extents of lines with as many characters (digits differ a little in ink)."""
    return a[0] == b[0] and abs(a[1] - b[1]) <= 3


def choose_group_menu_item(wx, wy, item):
    return xharness.open_group_menu(wx, wy, item) and \
        check(bool(wait_for(lambda: not windows_named("menu"), timeout=5)), "the group menu closes")


def other_machine(home, *args):
    env = dict(os.environ, HOME=home)
    env.pop("DISPLAY", None)
    return subprocess.run([QUORVEL, "sync", "-q", *args], env=env, capture_output=True, text=True, timeout=60)


def main():
    empty_shots_folder()
    pg = pgserver.PgServer()
    xvfb = app = None
    home = tempfile.mkdtemp(prefix="quorvel-sync-window-")
    laptop = tempfile.mkdtemp(prefix="quorvel-sync-laptop-")

    try:
        pg.start()
        xvfb, display = start_xvfb(SCREEN_W, SCREEN_H)
        session.env = dict(os.environ, DISPLAY=display, HOME=home)

        # A later start (position saved) with the server set and the manual box unticked.
        os.makedirs(os.path.dirname(settings_path(home)))
        write_settings(home, {"mainwindow.x": "100", "mainwindow.y": "100", "first.run": "0",
                              "enterprise.server": pg.conninfo(), "es.manually.sync.contacts": "0"})

        app, window = start_app([QUORVEL], 15, subprocess.DEVNULL, subprocess.DEVNULL)
        wx, wy, _, _ = geometry(window)

        # At start: the six default groups reach the server.
        pushed = wait_for(lambda: len(server_groups(pg)) == 6, timeout=30, step=0.5)
        check(pushed, f"the start-up sync sent the six groups (server: {server_groups(pg)})")
        time.sleep(0.5)
        synced_ink = status_ink(wx, wy, "1-synced-at-start")

        # A change in the window reaches the server a few seconds later, unasked.
        xharness.add_group(wx, wy, ADDED_HERE, "2-adding")
        check(wait_for(lambda: ADDED_HERE in local_groups(home), timeout=5), "the new group is stored")
        check(wait_for(lambda: ADDED_HERE in server_groups(pg), timeout=30, step=0.5),
              "the new group reached the server without being asked")
        screenshot("3-added")

        # Another machine on the same role takes everything, adds a group and sends it.
        first = other_machine(laptop, "--server", pg.conninfo())
        check(first.returncode == 0, f"the laptop's first sync works ({first.stderr.strip()})")
        with sqlite3.connect(database_path(laptop)) as db:
            db.execute("INSERT INTO CGROUP (P_GID, TITLE, NOTES, ICON_ID) VALUES (0, ?, '', 'b0d88b97b')", (ADDED_THERE,))
        second = other_machine(laptop)
        check(second.returncode == 0, f"the laptop's second sync works ({second.stderr.strip()})")
        check(ADDED_THERE in server_groups(pg), "the laptop's group is on the server")

        # "Sync now" from the groups menu brings it here, and the list shows it.
        if choose_group_menu_item(wx, wy, SYNC_NOW):
            pulled = wait_for(lambda: ADDED_THERE in local_groups(home), timeout=30, step=0.3)
            check(pulled, f"Sync now pulled the laptop's group ({local_groups(home)})")
            row = local_groups(home).index(ADDED_THERE) if pulled else 0
            time.sleep(0.8)
            shot = screenshot("4-pulled")
            # The row is painted (a title on white, not the empty list's white).
            inked = any(pixel(shot, wx + px, wy + 50 + row * 50 + 25)[0] < 200 for px in range(15, 120, 3))
            check(pulled and inked, f"the list shows the pulled group in row {row}")

        synced_again = status_ink(wx, wy, "5-synced-again")

        # The server goes away: the desktop says so and keeps working.
        pg.pause()
        if choose_group_menu_item(wx, wy, SYNC_NOW):
            offline = wait_for(lambda: status_ink(wx, wy, "_status")[1] > synced_again[1] + 60, timeout=40, step=1)
            check(offline, "the status line grew after the failed sync")
            offline_ink = status_ink(wx, wy, "6-unreachable")
            remove_probe_shot()

            # Same left edge, and the width grows by exactly the extra characters of the message.
            advance = (offline_ink[1] - synced_again[1]) / (len(UNREACHABLE) - len(SYNCED))
            check(offline_ink[0] == synced_again[0], f"the line starts where it did ({offline_ink}, {synced_again})")
            check(5 <= advance <= 12, f"a plausible character advance ({advance:.2f} px)")
            check(same_length(synced_ink, synced_again), f"both syncs read alike ({synced_ink}, {synced_again})")
            check(abs((synced_again[1] - synced_again[0] + 1) - advance * len(SYNCED)) <= advance * 1.5,
                  f"the synced line is as long as '{SYNCED}' ({synced_again}, advance {advance:.2f})")

        xharness.add_group(wx, wy, ADDED_OFFLINE, "7-adding-offline")
        check(wait_for(lambda: ADDED_OFFLINE in local_groups(home), timeout=5), "the desktop stores while offline")

        # Back online: the next sync sends what was stored meanwhile.
        pg.restart()
        if choose_group_menu_item(wx, wy, SYNC_NOW):
            check(wait_for(lambda: ADDED_OFFLINE in server_groups(pg), timeout=30, step=0.5),
                  "the group stored offline reached the server once it was back")
        time.sleep(0.5)
        back = status_ink(wx, wy, "8-back-online")
        check(same_length(back, synced_again), f"the status line says Synced again ({back})")

        # Quitting ends the program promptly, sync and all.
        app.send_signal(signal.SIGINT)
        try:
            status = app.wait(20)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, f"the desktop quit cleanly within 20 s (status {status})")
    finally:
        if app is not None and app.poll() is None:
            app.kill()
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        pg.stop()
        subprocess.run(["rm", "-rf", home, laptop])

    return summary()


if __name__ == "__main__":
    sys.exit(main())
