# SPDX-License-Identifier: GPL-3.0-or-later
"""Helpers shared by the real-window tests under Xvfb.

The scripts run as `python3 tests/app/window/<script>.py ...`, so this folder is on
sys.path and they import this module by name. The programs started here run
with `session.env` (set by the script once its Xvfb and HOME exist), and
screenshots go to `session.shots`.
"""
import glob
import os
import struct
import subprocess
import time
import zlib


class Session:
    """The state of one test run that the helpers below read."""

    def __init__(self):
        self.env = {}
        self.shots = ""


session = Session()
failures = []
skipped = []

# The exit status of a run whose checks all passed but that skipped a part: the tests'
# SKIP_RETURN_CODE, so that ctest shows them as skipped, never as passed.
SKIPPED = 77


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


def selection_text(selection="clipboard"):
    """The selection's text as a paste would get it; None when its owner does not answer
    within 5 s (xclip would wait for ever on an owner that died or hangs)."""
    try:
        return subprocess.run(["xclip", "-o", "-selection", selection], env=session.env,
                              capture_output=True, text=True, timeout=5).stdout
    except subprocess.TimeoutExpired:
        return None


def skip(what):
    """A part that cannot run here (its reason in `what`): the run ends as skipped."""
    print("SKIP " + what, flush=True)
    skipped.append(what)


def summary():
    """Prints the count of failed checks and skipped parts; the script's exit status."""
    print(f"{len(failures)} failure(s), {len(skipped)} part(s) skipped; screenshots in {session.shots}")
    if failures:
        return 1
    return SKIPPED if skipped else 0


# --- folders -------------------------------------------------------------------------
def empty_shots_folder():
    os.makedirs(session.shots, exist_ok=True)
    for old in os.listdir(session.shots):
        os.remove(os.path.join(session.shots, old))


def remove_probe_shot():
    probe = os.path.join(session.shots, "_probe.png")
    if os.path.exists(probe):
        os.remove(probe)


# --- X server and input ----------------------------------------------------------------
def start_xvfb(width, height):
    """Starts Xvfb on a free display; returns the process and the display name."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                             f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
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


def x(*args, check_rc=False, timeout=60):
    """Runs an X tool; a tool that does not finish in time is killed and counts as
    giving nothing, so a stuck tool fails a check instead of the whole run."""
    try:
        result = subprocess.run(list(args), env=session.env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        print(f"     {' '.join(args)}: did not finish within {timeout} s", flush=True)
        if check_rc:
            raise RuntimeError(f"{args}: did not finish within {timeout} s")
        return ""
    if check_rc and result.returncode != 0:
        raise RuntimeError(f"{args}: {result.stderr}")
    return result.stdout.strip()


def windows_named(name):
    """The visible windows with exactly that title."""
    return [w for w in x("xdotool", "search", "--onlyvisible", "--name", f"^{name}$").split() if w]


def geometry(window):
    values = dict(line.split("=", 1) for line in x("xdotool", "getwindowgeometry", "--shell", window).splitlines())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(name):
    path = os.path.join(session.shots, name + ".png")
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
    """A click at a point of the screen."""
    # This xdotool's --sync can wait for ever for a motion it missed: then move without it.
    if x("xdotool", "mousemove", "--sync", str(px), str(py), "getmouselocation", timeout=10) == "":
        x("xdotool", "mousemove", str(px), str(py), "sleep", "0.1", "click", "1")
    else:
        x("xdotool", "click", "1")


# The groups list's menu: "Edit..", "Export all", "Export group", "Import", "Merge from file...", "Sync now",
# "Import from another program...".
GROUP_MENU_ITEMS = 7


def open_group_menu(wx, wy, item):
    """Clicks the groups list's settings button of the window at (wx, wy), then the menu
    item at that index; False when the menu did not open."""
    click(wx + 200 - 77 + 12, wy + 600 - 12)
    menus = wait_for(lambda: windows_named("menu"), timeout=5)
    if not check(bool(menus), "the group menu opens"):
        return False
    mx, my, mw, mh = geometry(menus[0])
    time.sleep(0.5)                            # menus ignore clicks in their first moments
    screenshot(f"menu-{item}")
    click(mx + mw // 2, my + (mh * (2 * item + 1)) // (2 * GROUP_MENU_ITEMS))
    return True


def choose_file(title, path, shot):
    """Types the path into the file dialog of that title (JUCE's own, no native one under
    Xvfb) and takes it; False when the dialog did not open or close."""
    dialogs = wait_for(lambda: windows_named(title), timeout=5)
    if not check(bool(dialogs), f"the file dialog '{title}' opens"):
        return False
    dx, dy, dw, dh = geometry(dialogs[0])
    click(dx + dw // 2, dy + dh - 62)          # the file name field
    x("xdotool", "type", "--delay", "5", path)
    screenshot(shot)
    x("xdotool", "key", "Return")
    # A first Return may only open the folder of a typed path; a second takes the name.
    if wait_for(lambda: not windows_named(title), timeout=1.5):
        return True
    x("xdotool", "key", "Return")
    return check(bool(wait_for(lambda: not windows_named(title), timeout=5)), "the file dialog closes")


def dismiss_information(shot):
    """Screenshots the "Information" alert and presses its OK; returns the width in pixels of
    its message line's ink (None when no alert came), which tells messages apart."""
    alerts = wait_for(lambda: windows_named("Information"), timeout=15)
    if not check(bool(alerts), "an 'Information' alert reports the end"):
        return None
    ax, ay, aw, ah = geometry(alerts[0])
    path = screenshot(shot)
    # The width of the message line's ink tells the two import messages apart.
    ink = x("/usr/bin/convert", path, "-crop", f"{aw - 10}x22+{ax + 5}+{ay + 55}", "+repage",
            "-fuzz", "20%", "-trim", "-format", "%w", "info:")
    click(ax + aw // 2, ay + ah - 21)          # its OK button
    check(wait_for(lambda: not windows_named("Information"), timeout=5), "the alert is dismissed")
    return int(ink) if ink.isdigit() else None


# The group editor: 400 x 150, centred at the top of the 1000-wide window, one pixel above it.
GROUP_EDITOR_X, GROUP_EDITOR_Y = (1000 - 400) // 2, -1


def banner_pixel(wx, wy):
    """A pixel of the header's empty middle, which an overlay's layer dims."""
    return pixel(screenshot("_probe"), wx + 600, wy + 20)


def add_group(wx, wy, title, shot, before_save=None):
    """Adds a group through the groups list's plus button and its editor: types the title,
    calls before_save(editor x, editor y) (screen coordinates) when given, saves, and
    returns once the editor has gone and the view takes input again."""
    undimmed = banner_pixel(wx, wy)
    click(wx + 200 - 25 + 12, wy + 600 - 12)   # the plus button
    ex, ey = wx + GROUP_EDITOR_X, wy + GROUP_EDITOR_Y
    slid = wait_for(lambda: near(pixel(screenshot("_probe"), ex + 20, ey + 131), (0xE3, 0xE3, 0xE3), 4)
                    and not near(banner_pixel(wx, wy), undimmed, 2), timeout=10, step=0.2)
    check(slid, f"the group editor slides in over the dimmed view ({title})")
    click(ex + 220, ey + 65)                   # its title field: the keyboard goes where the pointer clicked
    x("xdotool", "type", "--delay", "5", title)
    if before_save is not None:
        before_save(ex, ey)
    screenshot(shot)
    click(ex + 400 - 70 + 30, ey + 150 - 40 + 15)  # Save
    # While the editor slides out the view still ignores clicks, as under any overlay: a
    # menu clicked then never opens. The view is back once the dimming layer has gone.
    check(wait_for_view(wx, wy, undimmed), f"the group editor has closed and the view is back ({title})")


def overlay_shown(wx, wy, width, height):
    """True once an overlay of that size stands at the top centre of the window at (wx, wy):
    two rows above its bottom edge, in its middle, it shows its own grey, which it covers
    only at the end of its slide."""
    ox, oy = wx + (1000 - width) // 2, wy - 1
    return near(pixel(screenshot("_probe"), ox + width // 2, oy + height - 3), (0xE3, 0xE3, 0xE3), 1)


def wait_for_overlay(wx, wy, width, height, timeout=10):
    return bool(wait_for(lambda: overlay_shown(wx, wy, width, height), timeout=timeout, step=0.2))


def wait_for_view(wx, wy, undimmed, timeout=10):
    """True once no overlay dims the view any more: the banner shows `undimmed` again, as
    banner_pixel gave it with no overlay shown."""
    return bool(wait_for(lambda: near(banner_pixel(wx, wy), undimmed, 2), timeout=timeout, step=0.2))


# The animal picker: 700 x 530, centred at the top like every overlay.
PICKER_X, PICKER_Y = (1000 - 700) // 2, -1


def picker_shown(path, px, py):
    """True when the screenshot shows the animal picker at (px, py) on the screen: its grey
    rim, and one of the first row's second to fourth tiles white (the first has the
    keyboard's highlight, and the pointer may rest on one other)."""
    return (near(pixel(path, px + 350, py + 5), (0xE3, 0xE3, 0xE3), 2)
            and any(near(pixel(path, px + 10 + 170 * i + 10, py + 50), (0xFE, 0xFE, 0xFE), 2) for i in (1, 2, 3)))


def wait_for_picker(wx, wy, timeout=120):
    """True once the animal picker stands in the window at (wx, wy). Each probe is a
    screenshot: polled sparingly."""
    px, py = wx + PICKER_X, wy + PICKER_Y
    return bool(wait_for(lambda: picker_shown(screenshot("_probe"), px, py), timeout=timeout, step=0.3))


# --- the application -------------------------------------------------------------------
def faketime_env(day):
    """The environment that starts a program's clock at noon of the day (YYYY-MM-DD) and lets
    it run on, through libfaketime: the process stays the program itself, which signals reach.
    Its monotonic clock, which times the toolkit's timers, stays the real one."""
    # The variant for programs with threads: the desktop has several.
    libraries = glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1")
    if not libraries:
        raise RuntimeError("libfaketime is missing: scripts/install-deps.sh installs faketime")
    return {"LD_PRELOAD": libraries[0], "FAKETIME": f"@{day} 12:00:00", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def start_app(command, timeout, stdout, stderr, env=None):
    """Starts the program; returns it and its first visible "Quorvel" window."""
    proc = subprocess.Popen(command, env=env or session.env, stdout=stdout, stderr=stderr)
    windows = wait_for(lambda: windows_named("Quorvel"), timeout=timeout)
    if not windows:
        proc.kill()
        raise RuntimeError("the main window did not appear")
    return proc, settled_window() or windows[0]


def settled_window(timeout=5):
    """The first visible "Quorvel" window once it stands still: X maps a window at 0,0
    before the toolkit moves it, and the toolkit may replace its first window."""
    def settled():
        try:
            window = windows_named("Quorvel")[0]
            first = geometry(window)
            time.sleep(0.2)
            return window if first == geometry(window) and first[:2] != (0, 0) else None
        except (IndexError, KeyError, subprocess.CalledProcessError):
            return None
    return wait_for(settled, timeout=timeout, step=0.1)


def database_path(home):
    return os.path.join(home, ".config", "Quorvel", "default_db.quorvel")


# --- the settings file (JUCE's compressed binary properties) -----------------------------
def settings_path(home):
    return os.path.join(home, ".config", "Quorvel V1", "Quorvel V1")


def read_settings(home):
    with open(settings_path(home), "rb") as f:
        data = f.read()
    assert data[:4] == b"CPRP", data[:4]
    raw = zlib.decompress(data[4:])
    count = struct.unpack("<i", raw[:4])[0]
    parts = raw[4:].split(b"\0")
    values = {}
    for i in range(count):
        values[parts[2 * i].decode()] = parts[2 * i + 1].decode()
    return values


def write_settings(home, values):
    write_settings_file(settings_path(home), values)


def write_settings_file(path, values):
    raw = struct.pack("<i", len(values))
    for key, value in values.items():
        raw += key.encode() + b"\0" + value.encode() + b"\0"
    with open(path, "wb") as f:
        f.write(b"CPRP" + zlib.compress(raw, 9))
