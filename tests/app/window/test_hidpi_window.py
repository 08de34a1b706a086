#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktop on a display scaled by 2, in a real window (Xvfb, no window manager).

An XSETTINGS manager (xsettingsd) announces Gdk/WindowScalingFactor 2, as a desktop
set to 200 % does, and the root window carries _NET_WORKAREA, as under a window
manager. The window is then 2000 x 1200 screen pixels; the header banner and an
animal of the picker are their 2x pictures pixel for pixel, not 1x pictures enlarged
(which the same crops are checked to tell apart).

usage: test_hidpi_window.py QUORVEL XPROBE BANNER_2X BANNER_1X ANIMALS_DIR SHOT_DIR
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

import xharness
from xharness import (check, database_path, empty_shots_folder, geometry, remove_probe_shot, screenshot, session,
                      settings_path, start_app, start_xvfb, summary, wait_for, write_settings, x)

QUORVEL, XPROBE, BANNER_2X, BANNER_1X, ANIMALS, SHOTS = sys.argv[1:7]
session.shots = SHOTS
MASTER_KEY = "Sharp at 2x"
SCREEN_W, SCREEN_H = 2400, 1500
# Unscrambled, the picker's second tile is the dog.
SECOND_ANIMAL = "dog"
HOME = ""
WX = WY = 0


def make_home():
    os.makedirs(os.path.dirname(database_path(HOME)), exist_ok=True)
    os.makedirs(os.path.dirname(settings_path(HOME)), exist_ok=True)
    with sqlite3.connect(database_path(HOME)) as db:
        db.execute("CREATE TABLE CGROUP ( GID INTEGER PRIMARY KEY AUTOINCREMENT, P_GID INTEGER, TITLE TEXT, NOTES TEXT, ICON_ID TEXT );")
        db.execute("CREATE TABLE CREDENTIAL ( CID INTEGER PRIMARY KEY AUTOINCREMENT, GID INTEGER, HOST TEXT, ACCOUNT TEXT, COMPLEXITY INTEGER, PLENGTH INTEGER );")
        db.execute("CREATE TABLE RENEWAL_HISTORY ( RDHID INTEGER PRIMARY KEY AUTOINCREMENT, CID INTEGER, RDATE TEXT );")
        db.execute("INSERT INTO CGROUP (TITLE,ICON_ID) VALUES ('Work','8fdcd626d')")
        cid = db.execute("INSERT INTO CREDENTIAL (GID,HOST,ACCOUNT,COMPLEXITY,PLENGTH) VALUES (1,'scale.example','dora',1,12)").lastrowid
        db.execute("INSERT INTO RENEWAL_HISTORY (CID,RDATE) VALUES (?,'2022-02-02')", (cid,))
    # The window's place is kept in points: 100, 50 is 200, 100 on this screen.
    write_settings(HOME, {"mainwindow.x": "100", "mainwindow.y": "50", "first.run": "0",
                          "opt.scramble.animals": "0", "clipboard.clear.seconds": "0"})


def differing_pixels(shot, crop, reference, background=None):
    """How many pixels of the screenshot's crop (WxH+X+Y) differ from the reference picture
    by more than 2 % in a channel; a transparent reference is laid on `background` first."""
    tmp = os.path.join(SHOTS, "_reference.png")
    if background:
        x("/usr/bin/convert", reference, "-background", background, "-flatten", tmp, check_rc=True)
        reference = tmp
    result = subprocess.run(["/usr/bin/compare", "-metric", "AE", "-fuzz", "2%",
                             shot + "[" + crop + "]", reference, "null:"],
                            env=session.env, capture_output=True, text=True, timeout=60)
    try:
        return int(float(result.stderr.split()[0]))
    except (IndexError, ValueError):
        print("     compare: " + result.stderr.strip(), flush=True)
        return -1


def enlarged(source, name):
    """The 1x picture enlarged to twice its size, as a scaled display would show it."""
    path = os.path.join(SHOTS, name)
    x("/usr/bin/convert", source, "-resize", "200%", path, check_rc=True)
    return path


def start_scaled_display():
    """Xvfb, the XSETTINGS manager announcing a scale of 2 and the root window's work area."""
    xvfb, display = start_xvfb(SCREEN_W, SCREEN_H)
    session.env = dict(os.environ, DISPLAY=display, HOME=HOME)
    session.env.pop("XDG_CONFIG_HOME", None)
    config = os.path.join(HOME, "xsettingsd.conf")
    with open(config, "w") as f:
        f.write("Gdk/WindowScalingFactor 2\nXft/DPI 196608\n")
    manager = subprocess.Popen(["xsettingsd", "-c", config], env=session.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(bool(wait_for(lambda: subprocess.run([XPROBE, "xsettings"], env=session.env).returncode == 0,
                        timeout=10, step=0.1)), "xsettingsd serves the display")
    x("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", f"0,0,{SCREEN_W},{SCREEN_H}",
      check_rc=True)
    return xvfb, manager


def picker_tile_white(path, tile):
    """The picker's tile of that index (first row) shows its white face: the picker is up."""
    # Picker at 150, -1 in the window, tiles from 160, 41, each 170 x 95 points.
    px, py = WX + 2 * (160 + 170 * tile + 12), WY + 2 * (41 + 50)
    return xharness.near(xharness.pixel(path, px, py), (0xFE, 0xFE, 0xFE), 2)


def main():
    global HOME, WX, WY
    empty_shots_folder()
    HOME = tempfile.mkdtemp(prefix="quorvel-hidpi-")
    make_home()
    xvfb, manager = start_scaled_display()
    app = None
    output = ""

    try:
        app, window = start_app([QUORVEL], 20, subprocess.PIPE, subprocess.STDOUT)
        WX, WY, width, height = geometry(window)
        check((width, height) == (2000, 1200), f"the window is 2000 x 1200 screen pixels ({width} x {height})")
        check((WX, WY) == (200, 100), f"its kept place 100, 50 in points is 200, 100 in pixels ({WX}, {WY})")
        x("xdotool", "mousemove", str(SCREEN_W - 5), str(SCREEN_H - 5))
        time.sleep(1.0)
        shot = screenshot("1-main")

        # The banner's left part, left of the settings button and above the status line.
        crop = f"1300x60+{WX}+{WY}"
        banner_2x = os.path.join(SHOTS, "_banner_2x.png")
        x("/usr/bin/convert", BANNER_2X, "-crop", "1300x60+0+0", "+repage", banner_2x, check_rc=True)
        banner_1x = enlarged(BANNER_1X, "_banner_1x_enlarged.png")
        x("/usr/bin/convert", banner_1x, "-crop", "1300x60+0+0", "+repage", banner_1x, check_rc=True)
        check(differing_pixels(shot, crop, banner_2x) == 0, "the banner is its 2x picture pixel for pixel")
        check(differing_pixels(shot, crop, banner_1x) > 1000, "and not the 1x banner enlarged")

        # ---- an animal of the picker ---------------------------------------------------------
        # No window manager gives the window the keyboard: a click on the banner does.
        xharness.click(WX + 800, WY + 40)
        x("xdotool", "mousemove", str(SCREEN_W - 5), str(SCREEN_H - 5))
        time.sleep(0.3)
        x("xdotool", "type", "--delay", "15", "scale.ex")
        time.sleep(1.0)
        x("xdotool", "key", "Return")
        time.sleep(1.0)
        x("xdotool", "type", "--delay", "15", MASTER_KEY)
        x("xdotool", "key", "Tab")
        x("xdotool", "type", "--delay", "15", MASTER_KEY)
        x("xdotool", "key", "Return")
        up = wait_for(lambda: picker_tile_white(screenshot("_probe"), 1) and picker_tile_white(screenshot("_probe"), 2),
                      timeout=120, step=0.5)
        if check(bool(up), "the picker came up"):
            time.sleep(1.5)   # done sliding in
            shot = screenshot("2-picker")
            # The second tile's picture: 68 points square at 51, 5 in the tile.
            left, top = WX + 2 * (160 + 170 + 51), WY + 2 * (41 + 5)
            crop = f"136x136+{left}+{top}"
            source = os.path.join(ANIMALS, SECOND_ANIMAL + ".png")
            one_x = os.path.join(SHOTS, "_animal_1x.png")
            x("/usr/bin/convert", source, "-resize", "68x68", one_x, check_rc=True)
            check(differing_pixels(shot, crop, source, "#fefefe") == 0,
                  f"the {SECOND_ANIMAL}'s picture is its 136-pixel source pixel for pixel")
            check(differing_pixels(shot, crop, enlarged(one_x, "_animal_1x_enlarged.png"), "#fefefe") > 1000,
                  "and not a 68-pixel picture enlarged")
            x("xdotool", "key", "Escape")
    finally:
        if app is not None and app.poll() is None:
            app.terminate()
            try:
                output = app.communicate(timeout=30)[0].decode(errors="replace")
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        manager.terminate()
        manager.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(HOME, ignore_errors=True)
        remove_probe_shot()
        for name in ("_reference.png", "_banner_2x.png", "_banner_1x_enlarged.png", "_animal_1x.png",
                     "_animal_1x_enlarged.png"):
            if os.path.exists(os.path.join(SHOTS, name)):
                os.remove(os.path.join(SHOTS, name))
        if output.strip():
            print("--- program output ---\n" + output[-4000:])

    return summary()


if __name__ == "__main__":
    sys.exit(main())
