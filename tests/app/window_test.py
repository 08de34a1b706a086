#!/usr/bin/env python3
"""Real-window test of the desktop application.

Starts its own Xvfb (no window manager), runs `quorvel` with a temporary HOME
and checks, on screen and on disk: the first start (size, centring, database
and settings contents), the overlay slot, the close-to-tray question, the hand-
over to a running instance, the position memory, and an off-screen position.
Screenshots go to the folder given as third argument.

usage: window_test.py QUORVEL XPROBE SHOT_DIR
"""
import os
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zlib

QUORVEL, XPROBE, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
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

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(predicate, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


# --- X server ------------------------------------------------------------------
def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                             f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    return proc, ":" + number.decode().strip()


def x(*args, check_rc=False):
    result = subprocess.run(list(args), env=ENV, capture_output=True, text=True)
    if check_rc and result.returncode != 0:
        raise RuntimeError(f"{args}: {result.stderr}")
    return result.stdout.strip()


def visible_windows(name):
    out = x("xdotool", "search", "--onlyvisible", "--name", f"^{name}$")
    return [w for w in out.split() if w]


def all_windows(name):
    return [w for w in x("xdotool", "search", "--name", f"^{name}$").split() if w]


def geometry(window):
    values = dict(line.split("=", 1) for line in x("xdotool", "getwindowgeometry", "--shell", window).splitlines())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(name):
    path = os.path.join(SHOTS, name + ".png")
    x("/usr/bin/import", "-window", "root", path)
    return path


def pixel(path, px, py):
    out = x("/usr/bin/convert", path, "-crop", f"1x1+{px}+{py}", "-depth", "8", "txt:-")
    # "... (r,g,b) #RRGGBB srgb(...)"
    hexpart = out.splitlines()[-1].split("#")[1][:6]
    return tuple(int(hexpart[i:i + 2], 16) for i in (0, 2, 4))


def near(c1, c2, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(c1, c2))


def click(px, py):
    x("xdotool", "mousemove", "--sync", str(px), str(py), "click", "1")


# --- the settings file (JUCE's compressed binary properties) ---------------------
def settings_path():
    return os.path.join(HOME, ".config", "Quorvel V1", "Quorvel V1")


def read_settings():
    with open(settings_path(), "rb") as f:
        data = f.read()
    assert data[:4] == b"CPRP", data[:4]
    raw = zlib.decompress(data[4:])
    count = struct.unpack("<i", raw[:4])[0]
    parts = raw[4:].split(b"\0")
    values = {}
    for i in range(count):
        values[parts[2 * i].decode()] = parts[2 * i + 1].decode()
    return values


def write_settings(values):
    raw = struct.pack("<i", len(values))
    for key, value in values.items():
        raw += key.encode() + b"\0" + value.encode() + b"\0"
    with open(settings_path(), "wb") as f:
        f.write(b"CPRP" + zlib.compress(raw, 9))


# --- the application -------------------------------------------------------------
def start_quorvel():
    proc = subprocess.Popen([QUORVEL], env=ENV, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    windows = wait_for(lambda: visible_windows("Quorvel"), timeout=15)
    if not windows:
        proc.kill()
        raise RuntimeError("the main window did not appear")
    # First paint: the banner's blue mark shows up at (9, 15) of the window.
    window = windows[0]
    wx, wy, _, _ = geometry(window)
    painted = wait_for(lambda: near(pixel(screenshot("_probe"), wx + 9, wy + 15), (0x48, 0xA8, 0xE9), 30), timeout=10)
    check(painted, "the main view has painted")
    return proc, window


def close_window(window):
    x(XPROBE, "close", window, check_rc=True)


def answer_question(key):
    alerts = wait_for(lambda: visible_windows("Question"), timeout=10)
    if not check(bool(alerts), "the close-to-tray question is shown"):
        return None
    ax, ay, aw, ah = geometry(alerts[0])
    shot = screenshot(f"question-{key.lower()}")
    # The alert has no icon: a white background.
    check(near(pixel(shot, ax + 8, ay + ah // 2), (255, 255, 255), 6), "question alert is white (no icon)")
    click(ax + 8, ay + 8)          # give it the keyboard focus
    x("xdotool", "key", key)
    check(wait_for(lambda: not visible_windows("Question"), timeout=10), f"question dismissed with {key}")
    return shot


def main():
    global ENV, HOME
    os.makedirs(SHOTS, exist_ok=True)
    for old in os.listdir(SHOTS):
        os.remove(os.path.join(SHOTS, old))

    xvfb, display = start_xvfb()
    HOME = tempfile.mkdtemp(prefix="quorvel-window-")
    ENV = dict(os.environ, DISPLAY=display, HOME=HOME)
    ENV.pop("XDG_CONFIG_HOME", None)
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

        database = os.path.join(HOME, ".config", "Quorvel", "default_db.quorvel")
        check(os.path.isfile(database), "database file created")
        with sqlite3.connect(database) as db:
            groups = db.execute("SELECT GID, TITLE, ICON_ID FROM CGROUP ORDER BY GID").fetchall()
            tables = sorted(r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'"))
        check(groups == DEFAULT_GROUPS, "database holds the six default groups")
        check({"CGROUP", "CREDENTIAL", "RENEWAL_HISTORY"} <= set(tables), "database has the three tables")

        settings = read_settings()
        check(settings == FIRST_START, f"settings hold exactly the first-start values ({settings})")

        # ---- the overlay slot: settings panel slides in, view disabled -----------
        click(wx + 1000 - 210 - 100 + 48, wy + 25)
        time.sleep(0.8)
        shot = screenshot("2-settings-overlay")
        check(near(pixel(shot, wx + 500, wy + 100), (0xE3, 0xE3, 0xE3), 6), "settings panel slid down")
        check(near(pixel(shot, wx + 900, wy + 500), (230, 230, 230), 6), "the view behind is dimmed")
        # Its close button sits at the panel's lower right.
        click(wx + 150 + 700 - 70, wy - 1 + 385 - 34)
        time.sleep(0.8)
        shot = screenshot("3-overlay-closed")
        # The empty part of the credentials list is 0xfafafa.
        check(near(pixel(shot, wx + 900, wy + 500), (0xFA, 0xFA, 0xFA), 3), "overlay gone after closing")

        # ---- close button, first run: asks; "Stay on Tray" ----------------------
        close_window(window)
        answer_question("Return")
        check(wait_for(lambda: not visible_windows("Quorvel")), "window hidden to the tray")
        check(app.poll() is None, "application keeps running in the tray")
        settings = read_settings()
        check(settings.get("close.mainwindow.totray") == "1", "answer stored: stay on tray")
        check((settings.get("mainwindow.x"), settings.get("mainwindow.y")) == (str(wx), str(wy)),
              "closing wrote the position")
        check(settings.get("first.run") == "1", "first.run stays 1 until the program ends")

        # ---- a second start shows the hidden window and ends with 0 --------------
        second = subprocess.run([QUORVEL], env=ENV, capture_output=True, timeout=30)
        check(second.returncode == 0, f"second start exits 0 (got {second.returncode})")
        check(wait_for(lambda: visible_windows("Quorvel")), "second start showed the running window")
        check(len(all_windows("Quorvel")) == 1 and app.poll() is None, "still one instance, one window")
        screenshot("4-shown-again")

        # ---- close again: still the first run, so it asks again; "Quit" -----------
        close_window(window)
        answer_question("Delete")
        check(wait_for(lambda: app.poll() is not None, timeout=10) and app.returncode == 0,
              f"Quit ends the application with 0 (got {app.poll()})")
        settings = read_settings()
        check(settings.get("close.mainwindow.totray") == "0", "answer stored: quit")
        check(settings.get("first.run") == "0", "quitting wrote first.run 0")

        # ---- later start with a saved position, going to the tray without asking ---
        settings.update({"mainwindow.x": "200", "mainwindow.y": "150", "close.mainwindow.totray": "1",
                         "first.run": "1"})
        write_settings(settings)
        app, window = start_quorvel()
        processes.append(app)
        check(geometry(window)[:2] == (200, 150), f"window opens at the saved position ({geometry(window)[:2]})")
        check(read_settings().get("first.run") == "0", "a start with a saved position writes first.run 0")
        screenshot("5-saved-position")
        close_window(window)
        check(wait_for(lambda: not visible_windows("Quorvel")), "closes to the tray without asking")
        time.sleep(0.5)
        check(not visible_windows("Question"), "no question once the first run is over")
        check(app.poll() is None, "still running in the tray")
        app.send_signal(signal.SIGINT)
        check(wait_for(lambda: app.poll() is not None) and app.returncode == 0, "SIGINT ends it cleanly")

        # ---- stored answer "quit": the close button quits without asking ----------
        settings = read_settings()
        settings["close.mainwindow.totray"] = "0"
        write_settings(settings)
        app, window = start_quorvel()
        processes.append(app)
        close_window(window)
        check(wait_for(lambda: app.poll() is not None) and app.returncode == 0, "closes and quits without asking")

        # ---- a position on no present screen is moved onto the main screen --------
        settings = read_settings()
        settings.update({"mainwindow.x": "5000", "mainwindow.y": "-3000"})
        write_settings(settings)
        app, window = start_quorvel()
        processes.append(app)
        gx, gy, gw, gh = geometry(window)
        check(0 <= gx and gx + gw <= SCREEN_W and 0 <= gy and gy + gh <= SCREEN_H,
              f"off-screen position moved onto the screen ({gx},{gy})")
        screenshot("6-recovered-position")
        app.send_signal(signal.SIGINT)
        wait_for(lambda: app.poll() is not None)
    finally:
        for p in processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(HOME, ignore_errors=True)
        probe = os.path.join(SHOTS, "_probe.png")
        if os.path.exists(probe):
            os.remove(probe)

    print(f"{len(failures)} failure(s); screenshots in {SHOTS}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
