#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The command line and a running desktop on one store, in a real window.

Starts its own Xvfb (no window manager) and runs the desktop on a temporary HOME whose
database the command line filled. While `quorvel renew` and `quorvel import` write the
store again and again from other processes, the desktop adds a group through its editor
and keeps painting from the store. No write of either side may be lost. Then the
desktop's own "Export all" must hold the command line's renewals and be byte for byte
what `quorvel export` writes.

usage: test_cli_desktop.py QUORVEL SHOT_DIR
"""
import datetime
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "window"))
import xharness  # noqa: E402
from xharness import (check, click, database_path, empty_shots_folder, geometry, near, pixel,  # noqa: E402
                      screenshot, session, start_app, start_xvfb, summary, wait_for, windows_named, x)

QUORVEL, SHOTS = sys.argv[1], sys.argv[2]
session.shots = SHOTS
TITLE = "Added while the command line writes"
HOME = ""


def cli(args, stdin=b""):
    p = subprocess.run([QUORVEL] + args, input=stdin, capture_output=True, env=session.env,
                       start_new_session=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


def rows(sql):
    with sqlite3.connect(database_path(HOME)) as db:
        return db.execute(sql).fetchall()


def write_export(path, title, credentials):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<quorvel-xml>",
             f'  <group ICON_ID="b0d88b97b" TITLE="{title}" NOTES="">']
    lines += [f'    <credential HOST="{h}" ACCOUNT="{a}" PLENGTH="16" COMPLEXITY="1"/>' for h, a in credentials]
    lines += ["  </group>", "</quorvel-xml>"]
    with open(path, "wb") as f:
        f.write(zlib.compress(("\r\n".join(lines) + "\r\n").encode(), 9))
    return path


# --- the desktop ---------------------------------------------------------------------------
def start_desktop():
    proc, window = start_app([QUORVEL], 15, subprocess.DEVNULL, subprocess.DEVNULL)
    wx, wy, _, _ = geometry(window)
    painted = wait_for(lambda: near(pixel(screenshot("_probe"), wx + 195, wy + 75), (0x51, 0xB1, 0xEB), 30),
                       timeout=20, step=0.3)
    check(painted, "the main view has painted with the first group selected")
    return proc, wx, wy


def export_all(wx, wy, path):
    if not xharness.open_group_menu(wx, wy, 1):   # "Export all"
        return False
    title = "Choose a file to export all groups..."
    dialogs = wait_for(lambda: windows_named(title), timeout=5)
    if not check(bool(dialogs), "the export file dialog opens"):
        return False
    dx, dy, dw, dh = geometry(dialogs[0])
    click(dx + dw // 2, dy + dh - 62)           # the file name field
    x("xdotool", "type", "--delay", "5", path)
    x("xdotool", "key", "Return")
    if not wait_for(lambda: not windows_named(title), timeout=1.5):
        x("xdotool", "key", "Return")          # a first Return may only open the folder
    alerts = wait_for(lambda: windows_named("Information"), timeout=15)
    if not check(bool(alerts), "the desktop reports the end of its export"):
        return False
    ax, ay, aw, ah = geometry(alerts[0])
    click(ax + aw // 2, ay + ah - 21)           # OK
    return True


def main():
    global HOME
    empty_shots_folder()
    xvfb, display = start_xvfb(1280, 800)
    HOME = tempfile.mkdtemp(prefix="quorvel-cli-desktop-")
    session.env = dict(os.environ, DISPLAY=display, HOME=HOME)
    session.env.pop("XDG_CONFIG_HOME", None)
    app = None

    try:
        fill = write_export(os.path.join(HOME, "fill.quorvel_export"), "Work",
                            [("example.com", "me"), ("other.example", "you")])
        check(cli(["import", fill, "-q"]) == (0, b"", b""), "the command line fills the store")
        app, wx, wy = start_desktop()

        # The command line writes from other processes for as long as the desktop works.
        desktop_done = threading.Event()
        results, dates = [], []
        more = write_export(os.path.join(HOME, "more.quorvel_export"), "Imported meanwhile", [("more.example", "x")])

        def command_line():
            day = datetime.date(2030, 1, 1)
            while not desktop_done.is_set() or len(dates) < 10:
                date = (day + datetime.timedelta(days=len(dates))).isoformat()
                dates.append(date)
                results.append(cli(["renew", "example.com", "-r", date, "--key-fd", "0", "-q"], b"key\n")[0::2])
                if len(dates) % 4 == 0:
                    results.append(cli(["import", more, "-q"])[0::2])

        writer = threading.Thread(target=command_line)
        writer.start()
        xharness.add_group(wx, wy, TITLE, "0-adding")
        check(bool(wait_for(lambda: rows(f"SELECT COUNT(*) FROM CGROUP WHERE TITLE = '{TITLE}'") == [(1,)],
                            timeout=10)), "the desktop stored its new group")
        screenshot("1-group-added")
        desktop_done.set()
        writer.join(timeout=300)

        check(results and all(r == (0, b"") for r in results),
              f"every command succeeded ({len(results)} runs, failures: {[r for r in results if r != (0, b'')][:3]})")
        history = [r[0] for r in rows("SELECT RDATE FROM RENEWAL_HISTORY H JOIN CREDENTIAL C ON C.CID = H.CID"
                                      " WHERE C.HOST = 'example.com' ORDER BY RDHID")]
        check(history == dates, f"every renewal of the command line is stored ({len(history)} of {len(dates)})")
        imports = rows("SELECT COUNT(*) FROM CGROUP WHERE TITLE = 'Imported meanwhile'")[0][0]
        check(imports == len(dates) // 4, f"every import of the command line is stored ({imports})")
        check(rows("PRAGMA integrity_check") == [("ok",)], "the database is intact")

        # The desktop reads what the command line wrote, and writes the same file.
        desktop_file = os.path.join(HOME, "desktop.quorvel_export")
        cli_file = os.path.join(HOME, "cli.quorvel_export")
        if export_all(wx, wy, desktop_file[:-len(".quorvel_export")]):
            check(cli(["export", cli_file, "-q"]) == (0, b"", b""), "quorvel export succeeds")
            check(bool(wait_for(lambda: os.path.isfile(desktop_file), timeout=10)), "the desktop wrote its export")
            with open(desktop_file, "rb") as a, open(cli_file, "rb") as b:
                desktop_bytes, cli_bytes = a.read(), b.read()
            check(desktop_bytes == cli_bytes, "the desktop's export and quorvel export are the same bytes")
            root = ET.fromstring(zlib.decompress(desktop_bytes))
            exported = [r.get("DATE") for g in root for c in g if c.get("HOST") == "example.com" for r in c]
            check(exported == dates, "the desktop's export holds the command line's renewal dates")
            check([g.get("TITLE") for g in root].count(TITLE) == 1, "and the desktop's own group")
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
