#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Real-window test of the desktop application.

Starts its own Xvfb (no window manager), runs `quorvel` with a temporary HOME
and checks, on screen and on disk: the first start (size, centring, database
and settings contents), the overlay slot, the close-to-tray question, the hand-
over to a running instance, the position memory, and an off-screen position.
Screenshots go to the folder given as third argument.

usage: test_shell_window.py QUORVEL XPROBE SHOT_DIR
"""
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile

from xharness import (check, click, database_path, empty_shots_folder, geometry, near, pixel,
                      read_settings, remove_probe_shot, screenshot, session, start_app, start_xvfb,
                      summary, wait_for, windows_named, write_settings, x)

QUORVEL, XPROBE, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
session.shots = SHOTS
SCREEN_W, SCREEN_H = 1280, 800
FIRST_START = {
    "enterprise.server": "",
    "default.complexity": "1",
    "opt.scramble.animals": "1",
    "es.manually.sync.contacts": "0",
    "default.password.length": "16",
    "opt.start.on.startup": "0",
    "generate.ask.password.once": "0",
    "first.run": "1",
}
DEFAULT_GROUPS = [(1, "Social Media", "b0d88b97b"), (2, "Homebanking", "8fdcd626d"),
                  (3, "Online Shopping", "587d11248"), (4, "Forums", "c4a062ad7"),
                  (5, "Databases", "d52abae8f"), (6, "eMails", "c769a72fc")]



def all_windows(name):
    return [w for w in x("xdotool", "search", "--name", f"^{name}$").split() if w]


# --- the application -------------------------------------------------------------
def start_quorvel():
    proc, window = start_app([QUORVEL], 15, subprocess.PIPE, subprocess.STDOUT)
    # First paint: the banner's blue mark shows up at (9, 15) of the window.
    wx, wy, _, _ = geometry(window)
    painted = wait_for(lambda: near(pixel(screenshot("_probe"), wx + 9, wy + 15), (0x48, 0xA8, 0xE9), 30), timeout=10)
    check(painted, "the main view has painted")
    return proc, window


def close_window(window):
    x(XPROBE, "close", window, check_rc=True)


def answer_question(key):
    alerts = wait_for(lambda: windows_named("Question"), timeout=10)
    if not check(bool(alerts), "the close-to-tray question is shown"):
        return None
    ax, ay, aw, ah = geometry(alerts[0])
    shot = screenshot(f"question-{key.lower()}")
    # The alert has no icon: a white background.
    check(near(pixel(shot, ax + 8, ay + ah // 2), (255, 255, 255), 6), "question alert is white (no icon)")
    click(ax + 8, ay + 8)          # give it the keyboard focus
    x("xdotool", "key", key)
    check(wait_for(lambda: not windows_named("Question"), timeout=10), f"question dismissed with {key}")
    return shot


def main():
    global HOME
    empty_shots_folder()

    xvfb, display = start_xvfb(SCREEN_W, SCREEN_H)
    HOME = tempfile.mkdtemp(prefix="quorvel-window-")
    session.env = dict(os.environ, DISPLAY=display, HOME=HOME)
    session.env.pop("XDG_CONFIG_HOME", None)
    processes = []

    try:
        x(XPROBE, "atoms", check_rc=True)
        # ---- first start ------------------------------------------------------
        app, window = start_quorvel()
        processes.append(app)
        wx, wy, ww, wh = geometry(window)
        check((ww, wh) == (1000, 600), f"window is 1000 x 600 (got {ww} x {wh})")
        check((wx, wy) == ((SCREEN_W - 1000) // 2, (SCREEN_H - 600) // 2), f"window is centred (at {wx},{wy})")

        shot = screenshot("1-first-start")
        check(near(pixel(shot, wx + 500, wy + 300), (255, 255, 255)), "credentials pane is white")
        check(near(pixel(shot, wx + 185, wy + 56), (0x5B, 0xBA, 0xED), 20), "first group row is selected")
        check(near(pixel(shot, wx + 3, wy + 20), (0xEB, 0xEB, 0xEB), 16), "banner band along the top")

        database = database_path(HOME)
        check(os.path.isfile(database), "database file created")
        with sqlite3.connect(database) as db:
            groups = db.execute("SELECT GID, TITLE, ICON_ID FROM CGROUP ORDER BY GID").fetchall()
            tables = sorted(r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'"))
        check(groups == DEFAULT_GROUPS, "database holds the six default groups")
        check({"CGROUP", "CREDENTIAL", "RENEWAL_HISTORY"} <= set(tables), "database has the three tables")

        settings = read_settings(HOME)
        check(settings == FIRST_START, f"settings hold exactly the first-start values ({settings})")

        # ---- the overlay slot: settings panel slides in, view disabled -----------
        click(wx + 1000 - 210 - 100 + 48, wy + 25)
        check(bool(wait_for(lambda: near(pixel(screenshot("_probe"), wx + 500, wy + 100), (0xE3, 0xE3, 0xE3), 6),
                            timeout=10, step=0.2)), "settings panel slid down")
        shot = screenshot("2-settings-overlay")
        check(near(pixel(shot, wx + 900, wy + 500), (230, 230, 230), 6), "the view behind is dimmed")
        # Its close button sits at the panel's lower right.
        click(wx + 150 + 700 - 70, wy - 1 + 417 - 34)
        # The empty part of the credentials list is 0xfafafa.
        check(bool(wait_for(lambda: near(pixel(screenshot("_probe"), wx + 900, wy + 500), (0xFA, 0xFA, 0xFA), 3),
                            timeout=10, step=0.2)), "overlay gone after closing")
        screenshot("3-overlay-closed")

        # ---- close button, first run: asks; "Stay on Tray" ----------------------
        close_window(window)
        answer_question("Return")
        check(wait_for(lambda: not windows_named("Quorvel")), "window hidden to the tray")
        check(app.poll() is None, "application keeps running in the tray")
        settings = read_settings(HOME)
        check(settings.get("close.mainwindow.totray") == "1", "answer stored: stay on tray")
        check((settings.get("mainwindow.x"), settings.get("mainwindow.y")) == (str(wx), str(wy)),
              "closing wrote the position")
        check(settings.get("first.run") == "1", "first.run stays 1 until the program ends")

        # ---- a second start shows the hidden window and ends with 0 --------------
        second = subprocess.run([QUORVEL], env=session.env, capture_output=True, timeout=30)
        check(second.returncode == 0, f"second start exits 0 (got {second.returncode})")
        check(wait_for(lambda: windows_named("Quorvel")), "second start showed the running window")
        check(len(all_windows("Quorvel")) == 1 and app.poll() is None, "still one instance, one window")
        screenshot("4-shown-again")

        # ---- close again: still the first run, so it asks again; "Quit" -----------
        close_window(window)
        answer_question("Delete")
        check(wait_for(lambda: app.poll() is not None, timeout=10) and app.returncode == 0,
              f"Quit ends the application with 0 (got {app.poll()})")
        settings = read_settings(HOME)
        check(settings.get("close.mainwindow.totray") == "0", "answer stored: quit")
        check(settings.get("first.run") == "0", "quitting wrote first.run 0")

        # ---- later start with a saved position, going to the tray without asking ---
        settings.update({"mainwindow.x": "200", "mainwindow.y": "150", "close.mainwindow.totray": "1",
                         "first.run": "1"})
        write_settings(HOME, settings)
        app, window = start_quorvel()
        processes.append(app)
        check(geometry(window)[:2] == (200, 150), f"window opens at the saved position ({geometry(window)[:2]})")
        check(read_settings(HOME).get("first.run") == "0", "a start with a saved position writes first.run 0")
        screenshot("5-saved-position")
        close_window(window)
        # A question would keep the window up until answered: its going is the answer.
        check(wait_for(lambda: not windows_named("Quorvel")), "closes to the tray without asking")
        check(not windows_named("Question"), "no question once the first run is over")
        check(app.poll() is None, "still running in the tray")
        app.send_signal(signal.SIGINT)
        check(wait_for(lambda: app.poll() is not None) and app.returncode == 0, "SIGINT ends it cleanly")

        # ---- stored answer "quit": the close button quits without asking ----------
        settings = read_settings(HOME)
        settings["close.mainwindow.totray"] = "0"
        write_settings(HOME, settings)
        app, window = start_quorvel()
        processes.append(app)
        close_window(window)
        check(wait_for(lambda: app.poll() is not None) and app.returncode == 0, "closes and quits without asking")

        # ---- a position on no present screen is moved onto the main screen --------
        settings = read_settings(HOME)
        settings.update({"mainwindow.x": "5000", "mainwindow.y": "-3000"})
        write_settings(HOME, settings)
        app, window = start_quorvel()
        processes.append(app)
        gx, gy, gw, gh = geometry(window)
        check(0 <= gx and gx + gw <= SCREEN_W and 0 <= gy and gy + gh <= SCREEN_H,
              f"off-screen position moved onto the screen ({gx},{gy})")
        screenshot("6-recovered-position")
        app.send_signal(signal.SIGINT)
        wait_for(lambda: app.poll() is not None)

        # ---- an OpenSSL whose legacy provider cannot be loaded --------------------
        # OpenSSL looks for its modules in OPENSSL_MODULES: an empty folder hides them.
        modules = os.path.join(HOME, "no-openssl-modules")
        os.makedirs(modules)
        app = subprocess.Popen([QUORVEL], env=dict(session.env, OPENSSL_MODULES=modules),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        processes.append(app)
        alerts = wait_for(lambda: windows_named("Quorvel cannot start"), timeout=15)
        if check(bool(alerts), "a missing algorithm is reported in an alert at start"):
            screenshot("7-missing-algorithms")
            check(not windows_named("Quorvel"), "no main window without every algorithm")
            check(app.poll() is None, "the program waits for the alert to be read")
            ax, ay, _, _ = geometry(alerts[0])
            click(ax + 8, ay + 8)
            x("xdotool", "key", "Return")
        finished = wait_for(lambda: app.poll() is not None, timeout=10)
        check(finished and app.returncode == 1, f"then it ends with status 1 (got {app.poll()})")
        if not finished:
            app.kill()
        err = app.stderr.read().decode()
        check("md4, cast5-cbc, bf-cbc" in err, f"the report names what is missing ({err.strip()})")
    finally:
        for p in processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(HOME, ignore_errors=True)
        remove_probe_shot()

    return summary()


if __name__ == "__main__":
    sys.exit(main())
