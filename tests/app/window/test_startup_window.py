#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Real-window test of the start at log-in and of the window's identity.

Starts its own Xvfb (no window manager and no notification area) and runs
`quorvel --tray` the way the autostart entry does, with a temporary HOME: the
window stays hidden, a second start at log-in leaves it hidden, a plain start
shows it. The window's class is the menu entry's StartupWMClass and its
_NET_WM_ICON is the installed 128-pixel application icon, pixel for pixel.

usage: test_startup_window.py QUORVEL XPROBE DESKTOP_FILE ICON_PNG SHOT_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from xharness import (check, empty_shots_folder, remove_probe_shot, screenshot, session, start_xvfb,
                      summary, wait_for, windows_named, x)

QUORVEL, XPROBE, DESKTOP_FILE, ICON_PNG, SHOTS = sys.argv[1:6]
session.shots = SHOTS


def any_window_named(name):
    """Windows with that title, mapped or not."""
    return [w for w in x("xdotool", "search", "--name", f"^{name}$").split() if w]


def desktop_key(key):
    with open(DESKTOP_FILE, encoding="utf-8") as f:
        for line in f:
            if line.startswith(key + "="):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def window_icon(window):
    """(width, height, [ARGB, ...]) of the window's _NET_WM_ICON."""
    out = x("xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
    if "=" not in out:
        return 0, 0, []
    values = [int(v) for v in out.split("=", 1)[1].replace("\n", " ").split(",")]
    return values[0], values[1], values[2:]


def png_argb(path):
    """The picture's pixels as ARGB numbers, row by row."""
    size = x("/usr/bin/convert", path, "-format", "%w %h", "info:").split()
    raw = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    pixels = [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2] for i in range(0, len(raw), 4)]
    return int(size[0]), int(size[1]), pixels


def premultiplied(argb):
    alpha = argb >> 24
    return [alpha] + [((argb >> s) & 0xFF) * alpha // 255 for s in (16, 8, 0)]


def channel_distance(a, b):
    # JUCE keeps pictures premultiplied, so compare them that way: the colour of
    # an almost transparent pixel does not survive the round trip.
    return max(abs(p - q) for p, q in zip(premultiplied(a), premultiplied(b)))


def main():
    empty_shots_folder()
    xvfb, display = start_xvfb(1280, 800)
    home = tempfile.mkdtemp(prefix="quorvel-startup-")
    session.env = dict(os.environ, DISPLAY=display, HOME=home)
    session.env.pop("XDG_CONFIG_HOME", None)
    app = None

    try:
        x(XPROBE, "atoms", check_rc=True)

        # ---- started at log-in: running, window hidden ---------------------------
        app = subprocess.Popen([QUORVEL, "--tray"], env=session.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        up = wait_for(lambda: app.poll() is None and any_window_named("Quorvel"), timeout=15)
        check(bool(up), "quorvel --tray is running with its window created")
        window = any_window_named("Quorvel")[0] if up else None

        # Its start is over once it answers a second start, which hands over and exits: only
        # then is its window checked to stay hidden. The second start at log-in must not show it.
        again = subprocess.run([QUORVEL, "--tray"], env=session.env, capture_output=True, timeout=30)
        check(again.returncode == 0, f"a second quorvel --tray hands over and exits 0 (got {again.returncode})")
        check(not windows_named("Quorvel") and app.poll() is None,
              f"the window stays hidden in the tray (shown: {windows_named('Quorvel')}, exit status {app.poll()})")
        screenshot("1-started-in-tray")

        if window is not None:
            wm_class = x("xprop", "-id", window, "WM_CLASS")
            wanted = desktop_key("StartupWMClass")
            check(wanted is not None and f'"{wanted}", "{wanted}"' in wm_class,
                  f"window class is the menu entry's StartupWMClass {wanted} ({wm_class.strip()})")

            width, height, icon = window_icon(window)
            pw, ph, png = png_argb(ICON_PNG)
            check((width, height) == (pw, ph) == (128, 128), f"window icon is 128 x 128 (got {width} x {height})")
            worst = max((channel_distance(a, b) for a, b in zip(icon, png)), default=255)
            check(len(icon) == len(png) and worst <= 2,
                  f"window icon is the installed application icon (largest difference {worst})")

        # ---- a plain start shows it ---------------------------------------------------
        plain = subprocess.run([QUORVEL], env=session.env, capture_output=True, timeout=30)
        check(plain.returncode == 0, f"a plain start hands over and exits 0 (got {plain.returncode})")
        check(bool(wait_for(lambda: windows_named("Quorvel"), timeout=10)), "and shows the window")
        check(len(any_window_named("Quorvel")) == 1 and app.poll() is None, "one instance, one window")
        screenshot("2-shown")

        app.send_signal(signal.SIGINT)
        check(wait_for(lambda: app.poll() is not None) and app.returncode == 0, "SIGINT ends it cleanly")
    finally:
        if app is not None and app.poll() is None:
            app.kill()
            app.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)
        remove_probe_shot()

    return summary()


if __name__ == "__main__":
    sys.exit(main())
