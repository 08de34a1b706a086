#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows desktop under Wine in a real window (Xvfb, no window manager).

The command line makes the store first (`quorvel list`), then quorvel.exe — the program a
double click starts — opens the desktop on it: the six default groups once; "Add new" with a
host, an account, no renewal date and the key twice, "Save & Generate"; an animal picked in the
picker. The clipboard, read from the X side, then holds the reference implementation's
password for what the store recorded. The master key never reaches the program's output.

Then the settings box's "Start at OS startup": ticked and saved, the user's Run key holds
Quorvel = "<quorvel.exe>" --tray, and the box shows it ticked when the dialog opens again;
unticked and saved, the value is gone. Last, second starts: each ends by itself and the
first process keeps the one window. Closed to the tray, the window comes back on a second
start; covered by another X window, a second start with --tray leaves it covered and a plain
one raises it above the cover. (Xvfb has no window manager; the window has no minimise box.)

usage: test_windows_desktop.py WINE_RUN WINEPREFIX DLL_FOLDER QUORVEL_COM QUORVEL_EXE SHOT_DIR
"""
import os
import re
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
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
# The settings dialog: 700 x 417 at the top centre; "Start at OS startup" is its third box.
SX, SY = (1000 - 700) // 2, -1
STARTUP_BOX = (SX + 170, SY + 157)
BANNER_ICON = (0x48, 0xA8, 0xE9)
COVER = (0xFF, 0x00, 0xFF)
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


def run_values():
    """The values of the user's Run key as reg.exe lists them ({name: data}); None when reg failed."""
    listed = wine("reg", ["query", RUN_KEY], timeout=60)
    if listed.returncode != 0:
        return None
    values = {}
    for line in listed.stdout.decode(errors="replace").splitlines():
        m = re.match(r"^\s+(.+?)\s{4}REG_\w+\s{4}(.*)$", line.rstrip())
        if m:
            values[m.group(1)] = m.group(2)
    return values


def windows_path(path):
    # The prefix's Z: drive is the Linux root.
    return "Z:" + path.replace("/", "\\")


def desktops():
    """The pids of the quorvel.com processes in this test's prefix."""
    found = []
    for pid in (p for p in os.listdir("/proc") if p.isdigit()):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                program = f.read().split(b"\0")[0].decode(errors="replace")
            with open(f"/proc/{pid}/environ", "rb") as f:
                ours = ("WINEPREFIX=" + WINEPREFIX).encode() in f.read().split(b"\0")
        except OSError:
            continue
        if ours and program.lower().endswith("quorvel.com"):
            found.append(int(pid))
    return found


def viewable(window):
    return "Map State: IsViewable" in x("xwininfo", "-id", window)


def banner_icon_shown():
    """True when the top left of the window shows its own banner, not what covers it."""
    return near(pixel(screenshot("_probe"), WX + 9, WY + 15), BANNER_ICON, 30)


def set_start_at_startup(undimmed, tick, shot):
    """Opens the settings dialog, checks the box shows the Run key's state, sets the box, saves."""
    click(1000 - 210 - 100 + 48, 25)               # Settings
    check(wait_for(lambda: xharness.overlay_shown(WX, WY, 700, 417), timeout=20, step=0.5),
          "the settings dialog slid down")
    time.sleep(0.5)

    def ticked():
        # Ticked, the box's middle is the tick's dark grey; unticked, near white.
        return near(pixel(screenshot("_probe"), WX + STARTUP_BOX[0], WY + STARTUP_BOX[1]), (0x55, 0x55, 0x55), 30)

    check(ticked() != tick, f"the box opens {'un' if tick else ''}ticked, as the Run key is")
    click(*STARTUP_BOX)
    check(wait_for(lambda: ticked() == tick, timeout=5, step=0.3), f"the box is {'' if tick else 'un'}ticked")
    screenshot(shot)
    click(SX + 700 - 45, SY + 392)                 # Save
    check(xharness.wait_for_view(WX, WY, undimmed, timeout=20), "Save closed the settings dialog")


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
    app = cover = None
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
                             "opt.scramble.animals": "0", "clipboard.clear.seconds": "0",
                             "close.mainwindow.totray": "1"})

        # quorvel.exe starts quorvel.com with no console; Wine's own start is slow on a busy machine.
        app, window = start_app([WINE_RUN, WINEPREFIX, DLLS, QUORVEL_EXE], 180, subprocess.PIPE, subprocess.STDOUT)
        WX, WY, width, height = geometry(window)
        check((width, height) == (1000, 600), f"the main window is 1000 x 600 ({width} x {height})")
        check(wait_for(lambda: near(pixel(screenshot("_probe"), WX + 9, WY + 15), (0x48, 0xA8, 0xE9), 30),
                       timeout=60, step=0.5), "the main view has painted")
        time.sleep(1.0)
        screenshot("1-started")
        undimmed = xharness.banner_pixel(WX, WY)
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
        check(xharness.wait_for_view(WX, WY, undimmed, timeout=20), "the picker has gone and the view is back")

        # ---- Start at OS startup: the Run key's value, written and removed ----------------
        # The prefix outlives a run: a failed one may have left the value.
        wine("reg", ["delete", RUN_KEY, "/v", "Quorvel", "/f"], timeout=60)
        values = run_values()
        check(values is not None and "Quorvel" not in values, f"no log-in entry to begin with ({values})")
        set_start_at_startup(undimmed, True, "5-start-at-startup-ticked")
        values = wait_for(run_values, timeout=10, step=0.5) or {}
        check(values.get("Quorvel") == f'"{windows_path(QUORVEL_EXE)}" --tray',
              f"the Run key starts quorvel.exe with --tray ({values.get('Quorvel')!r})")
        set_start_at_startup(undimmed, False, "6-start-at-startup-unticked")
        values = run_values()
        check(values is not None and "Quorvel" not in values, f"unticked, the Run key holds no Quorvel ({values})")

        # ---- second starts hand over to the first ------------------------------------------
        first = desktops()
        check(len(first) == 1, f"one desktop process runs ({first})")

        def only_first():
            processes, windows = desktops(), windows_named("Quorvel")
            print(f"     desktop processes {processes}, Quorvel windows {windows}", flush=True)
            return processes == first and windows == [window]

        # Closed to the tray (close.mainwindow.totray), the window comes back.
        click(600, 20)                                 # the banner's empty middle takes the keyboard
        key("alt+F4")
        check(wait_for(lambda: not viewable(window), timeout=20, step=0.5), "Alt+F4 closed the window to the tray")
        check(desktops() == first, "the desktop keeps running in the tray")
        second = subprocess.run([WINE_RUN, WINEPREFIX, DLLS, QUORVEL_EXE], env=session.env, timeout=120,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(second.returncode == 0, f"the second quorvel.exe started the program ({second.returncode})")
        check(wait_for(lambda: viewable(window) and banner_icon_shown(), timeout=120, step=1.0),
              "a second start brought the window back from the tray")
        check(wait_for(only_first, timeout=120, step=1.0),
              "the second process ended; the first runs with its one window")
        screenshot("7-back-from-tray")

        # Covered by another X window: --tray leaves it there, a plain start raises it.
        cover = subprocess.Popen(["xmessage", "-geometry", "1200x700+20+20", "-bg", "#ff00ff", "-name", "cover",
                                  "cover"], env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(wait_for(lambda: near(pixel(screenshot("_probe"), WX + 9, WY + 15), COVER, 10), timeout=20, step=0.5),
              "another window covers the desktop")
        tray_start = wine(QUORVEL_COM, ["--tray"], timeout=120)
        check(tray_start.returncode == 0,
              f"a second start with --tray handed over and ended with 0 ({tray_start.returncode})")
        time.sleep(3.0)                                # time for the first to act on it, which it must not
        check(not banner_icon_shown() and only_first(), "and left the window covered")
        screenshot("8-covered")
        second = subprocess.run([WINE_RUN, WINEPREFIX, DLLS, QUORVEL_EXE], env=session.env, timeout=120,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(second.returncode == 0 and wait_for(banner_icon_shown, timeout=120, step=1.0),
              "a plain second start raised the window over the cover")
        stacking = [line.split()[0] for line in x("xwininfo", "-root", "-children").splitlines()
                    if re.match(r"^\s+0x[0-9a-f]+ ", line)]
        check(hex(int(window)) in stacking and stacking.index(hex(int(window))) == 0,
              f"the window is the top one on the screen ({stacking[:3]})")
        check(wait_for(only_first, timeout=120, step=1.0),
              "the second process ended; the first runs with its one window")
        screenshot("9-raised")
    finally:
        if cover is not None:
            cover.kill()
            cover.wait()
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
