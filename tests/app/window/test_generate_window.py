#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end test of generating from the desktop, in a real window.

Starts its own Xvfb (no window manager) and runs `quorvel` on a temporary HOME:
turns the animal scramble off in the settings dialog, adds a credential with
"Save & Generate" (host, account, "(Today)", complexity 2, length 20), chooses an
animal in the picker and compares the clipboard with the reference implementation's
password for the same inputs (tests/reference; "today" is the one faketime gives the
program); then renews with "(Custom)" and another date; then presses Return
and Escape in the progress window of a slow (complexity 3) generation, which must
not end it, cancels it with its button, checks that the program
stays responsive and shows no picker; and finally quits it with SIGINT while
another slow run is in progress, which must still end the program cleanly.
Neither the master key nor a password may appear in the program's output.

usage: test_generate_window.py QUORVEL SHOT_DIR
"""
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "reference"))
import vectors  # noqa: E402
import xharness
from xharness import (check, database_path, empty_shots_folder, geometry, near, pixel, read_settings,
                      remove_probe_shot, screenshot, session, settings_path, start_app, start_xvfb, summary,
                      wait_for, windows_named, x)

QUORVEL, SHOTS = sys.argv[1], sys.argv[2]
session.shots = SHOTS
SCREEN_W, SCREEN_H = 1280, 800
MASTER_KEY = "Correct horse 42"
HOST, ACCOUNT = "quorvel-test.example", "alice"
SLOW_HOST, SLOW_ACCOUNT = "slow.example", "bob"
CUSTOM_DATE = "2020-02-02"
# The program's clock starts at noon of this day (faketime): "(Today)" gives it.
TODAY = "2031-07-04"

# The unscrambled picker order, four tiles a row.
PICKER_ORDER = ["Spider", "Dog", "Rat", "Whale", "Lion", "Panda", "Crow", "Bear", "Fox", "Cat",
                "Hyena", "Gull", "Turtle", "Ape", "Wolf", "Wasp", "Bat", "Zebra", "Shark", "Duck"]

HOME = ""
WX = WY = 0
UNDIMMED = None   # the banner's pixel with no overlay shown


# --- input ---------------------------------------------------------------------------
def click(rx, ry):
    """A click at a point of the main window."""
    xharness.click(WX + rx, WY + ry)
    time.sleep(0.15)


def type_text(text):
    x("xdotool", "type", "--delay", "15", text)


def key(name):
    x("xdotool", "key", name)


def clipboard():
    return xharness.selection_text()


def clipboard_other_than(old):
    """The clipboard's text once it is not `old` (the copy before) any more."""
    text = clipboard()
    return text if text and text != old else None


# Each probe is a screenshot: poll them sparingly, other tests share the machine.
def region_signature(path, sx, sy, width, height):
    """A digest of a rectangle of a screenshot, in screen coordinates."""
    return x("/usr/bin/convert", path, "-crop", f"{width}x{height}+{sx}+{sy}", "+repage",
             "-format", "%#", "info:")


def screen_pixel_near(name, rx, ry, colour, tolerance=12):
    return near(pixel(screenshot(name), WX + rx, WY + ry), colour, tolerance)


# --- files -------------------------------------------------------------------------
def database_rows(sql):
    with sqlite3.connect(database_path(HOME)) as db:
        return db.execute(sql).fetchall()


def reference_password(host, account, date, complexity, length, animal):
    """The reference implementation's password for the animal."""
    return dict(vectors.passwords(host, account, date, MASTER_KEY, complexity, length))[animal]


# The credentials table starts at x 206 of the window; its toolbar buttons are
# 30 high at y 60 (10 below the banner).
ADD_NEW_X = 206 + 12 + 40
GENERATE_X = 206 + (1000 - 206) - 265 + 40
RENEW_X = 206 + (1000 - 206) - 180 + 40


# --- the program's dialogs (coordinates inside the 1000 x 600 window) -----------------
# Overlays are centred horizontally and hang one pixel above the top edge.
def overlay_origin(width):
    return (1000 - width) // 2, -1


def choose_from_combo(combo_x, combo_y, combo_bottom, index):
    """Opens a combo box at (combo_x, combo_y) and picks the item at the index."""
    click(combo_x, combo_y)
    check(bool(wait_for(lambda: windows_named("menu"), timeout=5)), "the combo box's list opens")
    time.sleep(0.5)                    # menus ignore clicks in their first moments
    click(combo_x, combo_bottom + 15 + 25 * index)
    check(bool(wait_for(lambda: not windows_named("menu"), timeout=5)), "and closes on the choice")


def wait_for_picker(name):
    return xharness.wait_for_picker(WX, WY) and screenshot(name)


def choose_animal(animal):
    px, py = overlay_origin(700)
    i = PICKER_ORDER.index(animal)
    click(px + 10 + 170 * (i % 4) + 85, py + 42 + 95 * (i // 4) + 47)


def start_quorvel():
    session.env.update(xharness.faketime_env(TODAY))
    # faketime's library comes before AddressSanitizer's in a sanitized build (run_sanitized.sh).
    session.env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return start_app([QUORVEL], 20, subprocess.PIPE, subprocess.STDOUT)


def overlay_up(width, height):
    return xharness.wait_for_overlay(WX, WY, width, height)


def view_back():
    return xharness.wait_for_view(WX, WY, UNDIMMED)


def main():
    global HOME, WX, WY, UNDIMMED
    empty_shots_folder()

    xvfb, display = start_xvfb(SCREEN_W, SCREEN_H)
    HOME = tempfile.mkdtemp(prefix="quorvel-e2e-")
    session.env = dict(os.environ, DISPLAY=display, HOME=HOME)
    session.env.pop("XDG_CONFIG_HOME", None)
    app = None
    output = ""

    try:
        app, window = start_quorvel()
        WX, WY, _, _ = geometry(window)
        check(wait_for(lambda: screen_pixel_near("_probe", 9, 15, (0x48, 0xA8, 0xE9), 30), timeout=15, step=0.25),
              "the main view has painted")
        UNDIMMED = xharness.banner_pixel(WX, WY)
        today = TODAY

        # ---- settings: turn the scramble off --------------------------------------
        click(1000 - 210 - 100 + 48, 25)
        sx, sy = overlay_origin(700)
        check(wait_for(lambda: screen_pixel_near("_probe", sx + 350, sy + 402, (0xE3, 0xE3, 0xE3), 3), step=0.25),
              "the settings dialog slid down")
        click(sx + 169, sy + 189)          # row 4: scramble animal positions
        screenshot("1-settings")
        click(sx + 700 - 45, sy + 392)     # Save
        check(wait_for(lambda: read_settings(HOME).get("opt.scramble.animals") == "0"),
              "Save stored opt.scramble.animals = 0")
        check(view_back(), "the settings dialog closed")

        # ---- add a credential with Save & Generate ------------------------------------
        click(ADD_NEW_X, 75)                # "Add new" of the credentials table
        ex, ey = overlay_origin(500)
        check(overlay_up(500, 300), "the credential editor slid down")
        type_text(HOST)                     # the host field has the focus
        key("Tab")                          # on to the account, past any host suggestions
        click(ex + 305, ey + 55)            # account
        type_text(ACCOUNT)
        choose_from_combo(ex + 180, ey + 87, ey + 101, 1)   # "(Today)"
        click(ex + 160, ey + 119)           # complexity 1 -> 2
        click(ex + 160, ey + 151)           # the length's value box
        key("ctrl+a")
        type_text("20")
        key("Return")
        click(ex + 275, ey + 201)           # master key
        type_text(MASTER_KEY)
        click(ex + 275, ey + 233)           # confirmation
        type_text(MASTER_KEY)
        screenshot("2-credential-editor")
        click(ex + 435, ey + 275)           # Save & Generate

        check(bool(wait_for_picker("3-picker")), "the animal picker came up")
        rows = database_rows("SELECT HOST, ACCOUNT, COMPLEXITY, PLENGTH FROM CREDENTIAL")
        check(rows == [(HOST, ACCOUNT, 2, 20)], f"the credential is stored ({rows})")
        history = [r[0] for r in database_rows("SELECT RDATE FROM RENEWAL_HISTORY ORDER BY RDHID")]
        check(history == [today], f"today is its first renewal date ({history})")

        choose_animal("Lion")
        first = wait_for(clipboard, timeout=5)
        check(first == reference_password(HOST, ACCOUNT, today, 2, 20, "Lion"),
              "the clipboard holds the reference's password for Lion")
        screenshot("4-copied-notice")
        # Another animal would have given another password.
        check(first != reference_password(HOST, ACCOUNT, today, 2, 20, "Panda"), "Panda's password differs")
        check(view_back(), "the copy's notice has gone")

        # ---- renew with a custom date ------------------------------------------------
        click(400, 162)                     # the credential's row
        click(RENEW_X, 75)                  # "Renew"
        gx, gy = overlay_origin(500)
        check(overlay_up(500, 200), "the renewal dialog slid down")
        screenshot("5-renew-dialog")
        choose_from_combo(gx + 180, gy + 55, gy + 69, 2)    # "(Custom)"
        screenshot("6-custom-chosen")
        # Without a window manager the X focus does not come back from the closed
        # menu by itself: click into the (now enabled, empty) date field.
        click(gx + 369, gy + 56)
        type_text(CUSTOM_DATE)
        click(gx + 275, gy + 105)           # master key
        type_text(MASTER_KEY)
        click(gx + 275, gy + 137)           # confirmation
        type_text(MASTER_KEY)
        screenshot("7-renew-filled")
        key("Return")                       # Return generates

        check(bool(wait_for_picker("8-picker-renewed")), "the picker came up for the renewal")
        history = [r[0] for r in database_rows("SELECT RDATE FROM RENEWAL_HISTORY ORDER BY RDHID")]
        check(history == [today, CUSTOM_DATE], f"the history gained {CUSTOM_DATE} ({history})")
        choose_animal("Lion")
        renewed = wait_for(lambda: clipboard_other_than(first), timeout=5)
        check(renewed == reference_password(HOST, ACCOUNT, CUSTOM_DATE, 2, 20, "Lion"),
              "the renewed password equals the reference's for the new date")
        check(renewed != first, "renewing changed the password")
        check(view_back(), "the copy's notice has gone")

        # ---- cancel a slow generation --------------------------------------------------
        click(ADD_NEW_X, 75)                # "Add new"
        check(overlay_up(500, 300), "the credential editor slid down again")
        type_text(SLOW_HOST)
        key("Tab")
        click(ex + 305, ey + 55)
        type_text(SLOW_ACCOUNT)
        click(ex + 160, ey + 119)           # 1 -> 2
        click(ex + 160, ey + 119)           # 2 -> 3
        click(ex + 345, ey + 275)           # Save
        wait_for(lambda: len(database_rows("SELECT CID FROM CREDENTIAL")) == 2, timeout=5)
        rows = database_rows("SELECT HOST, COMPLEXITY FROM CREDENTIAL ORDER BY CID")
        check(rows[-1:] == [(SLOW_HOST, 3)], f"the slow credential is stored ({rows})")
        check(view_back(), "the credential editor closed")

        click(400, 187)                     # its row, the second
        click(GENERATE_X, 75)               # "Generate"
        check(overlay_up(500, 150), "the generator slid down")
        type_text(MASTER_KEY)               # the master key field has the focus
        click(gx + 275, gy + 87)            # confirmation (no renewal row)
        type_text(MASTER_KEY)
        key("Return")

        progress = wait_for(lambda: windows_named("Please wait."), timeout=10)
        check(bool(progress), "the progress window is shown")
        if progress:
            ax, ay, aw, ah = geometry(progress[0])
            cancel = (ax + aw // 2 - 30, ay + ah - 30, 60, 14)
            before = region_signature(screenshot("9-progress"), *cancel)
            # Return started the run: a second press, a held key or Escape must not end it.
            key("Return")
            key("Return")
            key("Escape")
            # Keys that do nothing show nothing. The program handles input in the order it
            # came, so once Cancel shows a press that follows them, the keys were handled. The
            # press is then let go off the button, which does not click it.
            x("xdotool", "mousemove", str(ax + aw // 2), str(ay + ah - 23), "mousedown", "1")
            pressed = wait_for(lambda: region_signature(screenshot("_probe"), *cancel) != before, timeout=10)
            x("xdotool", "mousemove", str(ax + aw // 2), str(ay + 40), "mouseup", "1")
            released = wait_for(lambda: region_signature(screenshot("_probe"), *cancel) == before, timeout=10)
            check(pressed and released, "Cancel showed a press after the keys and was let go without a click")
            check(bool(windows_named("Please wait.")), "Return and Escape leave the progress window up")
            clicked_at = time.monotonic()
            xharness.click(ax + aw // 2, ay + ah - 23)
            gone = wait_for(lambda: not windows_named("Please wait."), timeout=10)
            check(gone, "Cancel closed the progress window")
            print(f"     (closed {time.monotonic() - clicked_at:.2f} s after the click)")

        # The dialog closes, no picker comes; the view takes input again.
        check(view_back(), "the generator closed after the cancel")
        shot = screenshot("10-after-cancel")
        px, py = overlay_origin(700)
        check(not xharness.picker_shown(shot, WX + px, WY + py), "no picker after cancelling")
        click(1000 - 210 - 100 + 48, 25)    # Settings still opens
        check(wait_for(lambda: screen_pixel_near("_probe", sx + 350, sy + 402, (0xE3, 0xE3, 0xE3), 3), step=0.25),
              "the program stays responsive (settings dialog opens)")
        screenshot("11-responsive")
        click(sx + 40, sy + 392)            # Cancel
        check(view_back(), "the settings dialog closed")
        check(app.poll() is None, "the program is still running")

        # ---- a clean end, asked for while another slow run is in progress -----------------
        click(GENERATE_X, 75)               # the slow credential is still selected
        check(overlay_up(500, 150), "the generator slid down again")
        type_text(MASTER_KEY)
        click(gx + 275, gy + 87)
        type_text(MASTER_KEY)
        key("Return")
        check(bool(wait_for(lambda: windows_named("Please wait."), timeout=10)),
              "the progress window is shown again")
        screenshot("12-quit-while-generating")
        app.send_signal(signal.SIGINT)
        try:
            rc = app.wait(timeout=240)
        except subprocess.TimeoutExpired:
            rc = None
        check(rc == 0, f"the program exited cleanly (status {rc})")
        output = app.stdout.read().decode(errors="replace")

        for secret in (MASTER_KEY, first, renewed):
            check(bool(secret) and secret not in output, "no secret in the program's output")
        for leak in (MASTER_KEY, first, renewed):
            with open(settings_path(HOME), "rb") as f:
                settings_raw = zlib.decompress(f.read()[4:])
            with open(database_path(HOME), "rb") as f:
                database_raw = f.read()
            check(leak.encode() not in settings_raw and leak.encode() not in database_raw,
                  "no secret in the settings file or the database")
        check("AddressSanitizer" not in output and "runtime error" not in output,
              "no sanitizer report")
    finally:
        if app is not None and app.poll() is None:
            app.kill()
            app.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(HOME, ignore_errors=True)
        remove_probe_shot()
        if output.strip():
            print("--- program output ---\n" + output[-4000:])

    return summary()


if __name__ == "__main__":
    sys.exit(main())
