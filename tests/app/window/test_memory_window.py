#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Secrets in the memory of a running desktop, and core dumps kept off.

Starts `quorvel` under its own Xvfb on a temporary HOME whose store holds one
credential, generates with a distinctive master key typed with xdotool (key field and
confirmation), chooses an animal, reads the clipboard as a paste would, lets another
program take both selections (xclip), then takes a dump of the still running process
with gdb's gcore and searches it for pieces of eight characters of the master key and of
each of the twenty passwords, in UTF-8, UTF-16 and UTF-32: none may be there. The same
for the console in the middle of a generation, its key read from a pipe. The dumps are
taken as root, the only user who can still attach to a process that made itself
non-dumpable: run as another user, the test skips them and ends as skipped.

Also: the core file limit is 0 for the desktop, `--console` and a command of the command
line; run as another user (uid 65534, when the test runs as root), the desktop and the
console are not dumpable, so their /proc files belong to root and that user cannot attach
a debugger. That user runs a copy of the program in a folder anyone may enter, since the
checkout may lie in a private home.

usage: test_memory_window.py QUORVEL SHOT_DIR
"""
import mmap
import os
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import zlib

import xharness
from xharness import check, database_path, empty_shots_folder, remove_probe_shot, geometry, screenshot, session, skip, \
    start_app, start_xvfb, summary, wait_for, windows_named, x

QUORVEL, SHOTS = sys.argv[1], sys.argv[2]
session.shots = SHOTS
NOBODY = 65534
SCREEN_W, SCREEN_H = 1280, 800
# Long and odd enough to occur nowhere by chance.
MASTER_KEY = "Probe-Key:Kx7#Tq92-Vm4!wZ"
HOST, ACCOUNT, LENGTH = "memory-probe.example", "dana", 24
ENCODINGS = ("utf-8", "utf-16-le", "utf-32-le")

HOME = ""
WX = WY = 0
# The program as uid 65534 runs it (program_for_nobody).
NOBODY_QUORVEL = ""


def click(rx, ry):
    xharness.click(WX + rx, WY + ry)
    time.sleep(0.15)


def type_text(text):
    x("xdotool", "type", "--delay", "15", text)


def clipboard(selection="clipboard"):
    return xharness.selection_text(selection)


def take_selections():
    """Another program takes both selections, with an empty text."""
    for selection in ("clipboard", "primary"):
        subprocess.run(["xclip", "-i", "-selection", selection], input=b"", env=session.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# --- the store -------------------------------------------------------------------------
def export_file(path):
    xml = ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<quorvel-xml>\r\n'
           '  <group ICON_ID="b0d88b97b" TITLE="Probe" NOTES="">\r\n'
           f'    <credential HOST="{HOST}" ACCOUNT="{ACCOUNT}" PLENGTH="{LENGTH}" COMPLEXITY="1"/>\r\n'
           '  </group>\r\n</quorvel-xml>\r\n')
    with open(path, "wb") as f:
        f.write(zlib.compress(xml.encode(), 9))
    return path


def make_store():
    """The credential in the first group, the one the window shows at start."""
    env = dict(session.env, DISPLAY="")
    subprocess.run([QUORVEL, "import", export_file(os.path.join(HOME, "probe.quorvel_export")), "-q"],
                   env=env, check=True, capture_output=True, start_new_session=True)
    with sqlite3.connect(database_path(HOME)) as db:
        db.execute("UPDATE CREDENTIAL SET GID = (SELECT MIN(GID) FROM CGROUP)")
    result = subprocess.run([QUORVEL, "get", HOST, "--key-fd", "0", "--once", "-q"], input=MASTER_KEY + "\n",
                            env=env, capture_output=True, text=True, start_new_session=True)
    return [line.split("\t", 1)[1] for line in result.stdout.splitlines() if "\t" in line]


# --- the process from outside ------------------------------------------------------------
def core_limit(pid):
    """The soft and hard "Max core file size" of the process."""
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max core file size"):
                return tuple(line.split()[4:6])
    return None


def proc_owner(pid):
    """Owner of the process's memory file: root when the process is not dumpable."""
    return os.stat(f"/proc/{pid}/mem").st_uid


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def program_for_nobody():
    """A copy of the program in a folder of its own that every user may enter: the
    checkout's folders (in a private home, say) may be closed to uid 65534."""
    folder = tempfile.mkdtemp(prefix="quorvel-program-")
    os.chmod(folder, 0o755)
    path = os.path.join(folder, "quorvel")
    shutil.copyfile(QUORVEL, path)
    os.chmod(path, 0o755)
    return path


def pieces(secret, size=8):
    """The secret in pieces of `size` characters, the last one flush with its end: a freed
    block whose first bytes the heap has reused for its own bookkeeping still shows."""
    cut = [secret[i:i + size] for i in range(0, len(secret) - size + 1, size)]
    if len(secret) % size:
        cut.append(secret[-size:])
    return cut or [secret]


def leaks_in(dump_path, secrets):
    """{index of a secret: its encodings} for every secret of which a piece is in the file."""
    patterns = {}
    for i, secret in enumerate(secrets):
        for encoding in ENCODINGS:
            for piece in pieces(secret):
                patterns[piece.encode(encoding)] = (i, encoding)
    # One pass over the whole dump for all the pieces.
    search = re.compile(b"|".join(re.escape(p) for p in sorted(patterns, key=len, reverse=True)))
    found = {}
    with open(dump_path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        for match in search.finditer(data):
            i, encoding = patterns[match.group()]
            found.setdefault(i, set()).add(encoding)
    return found


def report_leaks(dump_path, names, secrets):
    leaks = leaks_in(dump_path, secrets)
    for i, encodings in sorted(leaks.items()):
        print(f"     {names[i]} found ({', '.join(sorted(encodings))})")
    return leaks


def dump_of(pid, prefix):
    try:
        subprocess.run(["gcore", "-o", prefix, str(pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
    except FileNotFoundError:
        print("     gcore is missing: scripts/install-deps.sh installs gdb")
        return None
    path = f"{prefix}.{pid}"
    return path if os.path.exists(path) else None


# --- parts -------------------------------------------------------------------------------
def console_limits():
    """The console tool waiting at its first prompt."""
    if os.geteuid() != 0:
        skip("the console as uid 65534: needs root")
    for user in (["root"] if os.geteuid() == 0 else []) + ["self"]:
        preexec = as_nobody if user == "root" else None
        console = subprocess.Popen([NOBODY_QUORVEL if preexec else QUORVEL, "--console"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=dict(session.env, DISPLAY=""), cwd="/",
                                   preexec_fn=preexec)
        try:
            # The banner is out once the session has started.
            os.read(console.stdout.fileno(), 64)
            who = "as uid 65534" if preexec else "as this user"
            check(core_limit(console.pid) == ("0", "0"), f"console ({who}): core file limit 0 ({core_limit(console.pid)})")
            if preexec:
                check(proc_owner(console.pid) == 0, "console as uid 65534: not dumpable (its /proc/PID/mem belongs to root)")
        finally:
            console.kill()
            console.wait()


def command_line_limits():
    """`quorvel get` waiting for the master key on a pipe."""
    command = subprocess.Popen([QUORVEL, "get", HOST, "--key-fd", "0", "--once"], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(session.env, DISPLAY=""), start_new_session=True)
    try:
        limit = wait_for(lambda: core_limit(command.pid) == ("0", "0") and command.poll() is None, timeout=5)
        check(bool(limit), f"command line: core file limit 0 ({core_limit(command.pid)})")
    finally:
        command.kill()
        command.wait()


def read_until(stream, marker, timeout):
    """What the stream gave until the marker appeared, or until it ended or the time ran out."""
    seen = b""
    end = time.monotonic() + timeout
    while marker not in seen and time.monotonic() < end:
        ready, _, _ = select.select([stream], [], [], 0.5)
        if ready:
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
    return seen


def console_dump():
    """The console tool in the middle of a slow generation, the key read twice from a pipe
    that stays open: nothing may still hold the key, only its digest."""
    console = subprocess.Popen([QUORVEL, "--console", "-h", HOST, "-a", ACCOUNT, "-c", "3"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=dict(session.env, DISPLAY=""), cwd=HOME)
    try:
        console.stdin.write(f"{MASTER_KEY}\n{MASTER_KEY}\n".encode())
        console.stdin.flush()
        started = b"Generating..." in read_until(console.stdout, b"Generating...", 30)
        check(started and console.poll() is None, "the console is generating")
        dump = dump_of(console.pid, os.path.join(HOME, "console-core")) if started else None
        check(dump is not None, "gcore took a dump of the console")
        if dump is not None:
            check(bool(leaks_in(dump, [HOST])), "the console's dump holds the host")
            check(not report_leaks(dump, ["the master key"], [MASTER_KEY]),
                  "the master key (or a piece of it) is not in the console's dump")
            os.remove(dump)
    finally:
        console.kill()
        console.wait()


def desktop_as_nobody(display):
    """A second desktop, run by another user on its own HOME."""
    home = tempfile.mkdtemp(prefix="quorvel-nobody-")
    os.chown(home, NOBODY, NOBODY)
    env = dict(session.env, HOME=home, DISPLAY=display)
    other = subprocess.Popen([NOBODY_QUORVEL], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             cwd="/", preexec_fn=as_nobody)
    try:
        came = wait_for(lambda: len(windows_named("Quorvel")) >= 2 or other.poll() is not None, timeout=20)
        check(bool(came) and other.poll() is None, "a desktop of uid 65534 started")
        if other.poll() is None:
            check(core_limit(other.pid) == ("0", "0"), "desktop as uid 65534: core file limit 0")
            check(proc_owner(other.pid) == 0, "desktop as uid 65534: not dumpable (its /proc/PID/mem belongs to root)")
    finally:
        other.send_signal(signal.SIGINT)
        try:
            other.wait(timeout=20)
        except subprocess.TimeoutExpired:
            other.kill()
            other.wait()
        shutil.rmtree(home, ignore_errors=True)


def generate_and_choose():
    """Generate (no renewal), the key typed twice; returns the clipboard after the choice."""
    click(400, 162)                         # the credential's row
    click(206 + (1000 - 206) - 265 + 40, 75)    # "Generate"
    gx, gy = (1000 - 500) // 2, -1
    check(xharness.wait_for_overlay(WX, WY, 500, 150), "the generator slid down")
    type_text(MASTER_KEY)                   # the master key field has the focus
    click(gx + 275, gy + 87)                # confirmation
    type_text(MASTER_KEY)
    screenshot("1-generator")
    x("xdotool", "key", "Return")

    px, py = xharness.PICKER_X, xharness.PICKER_Y
    check(xharness.wait_for_picker(WX, WY), "the animal picker came up")
    screenshot("2-picker")
    click(px + 10 + 85, py + 42 + 47)       # the first tile
    return wait_for(clipboard, timeout=5)


def main():
    global HOME, WX, WY, NOBODY_QUORVEL
    empty_shots_folder()
    xvfb, display = start_xvfb(SCREEN_W, SCREEN_H)
    HOME = tempfile.mkdtemp(prefix="quorvel-memory-")
    session.env = dict(os.environ, DISPLAY=display, HOME=HOME)
    session.env.pop("XDG_CONFIG_HOME", None)
    root = os.geteuid() == 0
    app = None

    try:
        if root:
            NOBODY_QUORVEL = program_for_nobody()
        passwords = make_store()
        check(len(passwords) == 20 and all(len(p) == LENGTH for p in passwords),
              "the command line gave twenty passwords for the credential")
        console_limits()
        command_line_limits()

        # What the desktop prints goes next to the screenshots, for a failure's reasons.
        log = open(os.path.join(SHOTS, "desktop.log"), "wb")
        app, window = start_app([QUORVEL], 20, log, subprocess.STDOUT)
        WX, WY, _, _ = geometry(window)
        check(core_limit(app.pid) == ("0", "0"), f"desktop: core file limit 0 ({core_limit(app.pid)})")

        chosen = generate_and_choose()
        check(app.poll() is None, f"the program still runs after the choice (exit status {app.poll()})")
        check(chosen in passwords, "the clipboard holds one of the twenty passwords")
        check(clipboard("primary") == chosen, "so does the primary selection")
        time.sleep(2.0)                     # the notice goes
        take_selections()
        check(wait_for(lambda: clipboard() == "" and clipboard("primary") == "", timeout=5),
              "another program holds both selections")
        time.sleep(2.0)
        check(app.poll() is None, "the program still runs")

        if not root:
            skip("the memory dump: only root can attach to a process that is not dumpable")
        else:
            dump = dump_of(app.pid, os.path.join(HOME, "core"))
            check(dump is not None, "gcore took a dump of the running program")
            if dump is not None:
                # The dump is a real one: the credential's host is in the store's pages.
                check(bool(leaks_in(dump, [HOST])), "the dump holds the credential's host")
                names = ["the master key"] + [f"password {i + 1}" for i in range(len(passwords))]
                leaks = report_leaks(dump, names, [MASTER_KEY] + passwords)
                check(not leaks, "neither the master key nor a password (or a piece of one) is in the dump")
                os.remove(dump)

        if root:
            console_dump()
            desktop_as_nobody(display)
        else:
            skip("the console's dump and another user's desktop: need root")
    finally:
        if app is not None and app.poll() is None:
            app.send_signal(signal.SIGINT)
            try:
                app.wait(timeout=20)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(HOME, ignore_errors=True)
        if NOBODY_QUORVEL:
            shutil.rmtree(os.path.dirname(NOBODY_QUORVEL), ignore_errors=True)
        remove_probe_shot()

    return summary()


if __name__ == "__main__":
    sys.exit(main())
