#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows desktop under Wine in a real window (Xvfb, no window manager).

The command line makes the store first (`quorvel list`), then quorvel.exe — the program a
double click starts — opens the desktop on it: the six default groups once; "Add new" with a
host, an account, no renewal date and the key twice, "Save & Generate"; an animal picked in the
picker. The clipboard, read from the X side, then holds the reference implementation's
password for what the store recorded. The master key never reaches the program's output.

usage: test_windows_desktop.py WINE_RUN WINEPREFIX DLL_FOLDER QUORVEL_COM QUORVEL_EXE SHOT_DIR
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
import vectors  # noqa: E402
import xharness  # noqa: E402
from xharness import (check, empty_shots_folder, geometry, near, pixel, remove_probe_shot, screenshot,  # noqa: E402
                      session, start_app, start_xvfb, summary, wait_for, windows_named, write_settings_file, x)

WINE_RUN, WINEPREFIX, DLLS, QUORVEL_COM, QUORVEL_EXE = (os.path.abspath(a) for a in sys.argv[1:6])
session.shots = sys.argv[6]
MASTER_KEY = "Wine key 42"
HOST, ACCOUNT = "wine-desktop.example", "erin"
DEFAULT_GROUPS = ["Social Media", "Homebanking", "Online Shopping", "Forums", "Databases", "eMails"]
# The unscrambled picker order, four tiles a row.
PICKER_ORDER = ["Spider", "Dog", "Rat", "Whale", "Lion", "Panda", "Crow", "Bear", "Fox", "Cat",
                "Hyena", "Gull", "Turtle", "Ape", "Wolf", "Wasp", "Bat", "Zebra", "Shark", "Duck"]
ANIMAL = "Fox"
WX = WY = 0


def roaming():
    users = os.path.join(WINEPREFIX, "drive_c", "users")
    names = [n for n in os.listdir(users) if n != "Public"]
    assert len(names) == 1, names
    return os.path.join(users, names[0], "AppData", "Roaming")


def database():
    return os.path.join(roaming(), "Quorvel", "default_db.quorvel")


def rows(sql):
    with sqlite3.connect(database()) as db:
        return db.execute(sql).fetchall()


def wine(program, args, timeout=600):
    return subprocess.run([WINE_RUN, WINEPREFIX, DLLS, program] + args, capture_output=True, env=session.env,
                          timeout=timeout)


def stop_wine():
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=WINEPREFIX), timeout=60)


def click(rx, ry):
    xharness.click(WX + rx, WY + ry)
    time.sleep(0.3)


def type_text(text):
    x("xdotool", "type", "--delay", "25", text)


def key(name):
    x("xdotool", "key", name)
    time.sleep(0.2)


def main():
    global WX, WY
    empty_shots_folder()
    # Every Wine program of the test on its display: the prefix's desktop process serves the
    # display of the program that started it, for as long as the prefix's server runs.
    xvfb, display = start_xvfb(1280, 800)
    session.env = dict(os.environ, DISPLAY=display)
    app = None
    output = ""
    try:
        stop_wine()
        # The test's own prefix, made on its first run.
        if not os.path.isdir(os.path.join(WINEPREFIX, "drive_c", "users")):
            check(wine("wineboot", ["--init"]).returncode == 0, "the Wine prefix is made")
        for name in ("Quorvel", "Quorvel V1"):
            shutil.rmtree(os.path.join(roaming(), name), ignore_errors=True)

        # ---- the command line makes the store ------------------------------------------------
        listed = wine(QUORVEL_COM, ["list"])
        check(listed.returncode == 0 and listed.stdout.decode().replace("\r\n", "\n")
              == "".join(f"{g}\t0\n" for g in DEFAULT_GROUPS), f"quorvel list made the store ({listed.stdout!r})")
        os.makedirs(os.path.join(roaming(), "Quorvel V1"), exist_ok=True)
        write_settings_file(os.path.join(roaming(), "Quorvel V1", "Quorvel V1"),
                            {"mainwindow.x": "100", "mainwindow.y": "50", "first.run": "0",
                             "opt.scramble.animals": "0", "clipboard.clear.seconds": "0"})

        # quorvel.exe starts quorvel.com with no console; Wine's own start is slow on a busy machine.
        app, window = start_app([WINE_RUN, WINEPREFIX, DLLS, QUORVEL_EXE], 180, subprocess.PIPE, subprocess.STDOUT)
        WX, WY, width, height = geometry(window)
        check((width, height) == (1000, 600), f"the main window is 1000 x 600 ({width} x {height})")
        check(wait_for(lambda: near(pixel(screenshot("_probe"), WX + 9, WY + 15), (0x48, 0xA8, 0xE9), 30),
                       timeout=60, step=0.5), "the main view has painted")
        time.sleep(1.0)
        screenshot("1-started")
        groups = [r[0] for r in rows("SELECT TITLE FROM CGROUP ORDER BY GID")]
        check(groups == DEFAULT_GROUPS, f"the desktop on the store the command line made: six groups once ({groups})")

        # ---- add a credential, Save & Generate -------------------------------------------
        click(206 + 12 + 40, 75)                       # "Add new"
        ex, ey = (1000 - 500) // 2, -1
        check(wait_for(lambda: xharness.overlay_shown(WX, WY, 500, 300), timeout=20, step=0.5),
              "the credential editor slid down")
        time.sleep(0.5)
        type_text(HOST)                                # the host field has the focus
        key("Tab")
        click(ex + 305, ey + 55)                       # account
        type_text(ACCOUNT)
        click(ex + 180, ey + 87)                       # the date's list: "(Empty)"
        check(bool(wait_for(lambda: windows_named("menu"), timeout=10)), "the date's list opened")
        time.sleep(0.7)
        click(ex + 180, ey + 101 + 15)
        check(bool(wait_for(lambda: not windows_named("menu"), timeout=10)), "and closed on (Empty)")
        click(ex + 275, ey + 201)                      # master key
        type_text(MASTER_KEY)
        click(ex + 275, ey + 233)                      # confirmation
        type_text(MASTER_KEY)
        screenshot("2-credential-editor")
        click(ex + 435, ey + 275)                      # Save & Generate
        check(bool(wait_for(lambda: xharness.picker_shown(screenshot("_probe"), WX + xharness.PICKER_X,
                                                          WY + xharness.PICKER_Y), timeout=180, step=1.0)),
              "the picker came up")
        time.sleep(1.5)
        screenshot("3-picker")

        # ---- pick an animal: the clipboard, read from X, holds its password --------------
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"before", env=session.env, timeout=10)
        i = PICKER_ORDER.index(ANIMAL)
        px, py = (1000 - 700) // 2, -1
        click(px + 10 + 170 * (i % 4) + 85, py + 42 + 95 * (i // 4) + 47)
        copied = wait_for(lambda: (lambda t: t if t and t != "before" else None)(xharness.selection_text()),
                          timeout=20, step=0.5)
        screenshot("4-picked")
        stored = rows("SELECT HOST, ACCOUNT, COMPLEXITY, PLENGTH FROM CREDENTIAL")
        check(stored == [(HOST, ACCOUNT, 1, 16)], f"the store holds the credential ({stored})")
        check(rows("SELECT COUNT(*) FROM RENEWAL_HISTORY") == [(0,)], "with no renewal date")
        expected = dict(vectors.passwords(HOST, ACCOUNT, "", MASTER_KEY, 1, 16))[ANIMAL]
        check(copied == expected, f"the clipboard holds {ANIMAL}'s reference password")
    finally:
        stop_wine()
        if app is not None:
            try:
                output = app.communicate(timeout=30)[0].decode(errors="replace")
            except subprocess.TimeoutExpired:
                app.kill()
                output = app.communicate()[0].decode(errors="replace")
        xvfb.terminate()
        xvfb.wait()
        remove_probe_shot()
        if output.strip():
            print("--- program output ---\n" + output[-4000:])
        check(MASTER_KEY not in output, "the master key never reached the program's output")

    return summary()


if __name__ == "__main__":
    sys.exit(main())
