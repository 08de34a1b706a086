#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The console program (quorvel.com) reading the master password from a real Windows console:
Wine's console on a pseudo-terminal, shared with a host program that stands in for the shell and
reports the console's input mode. Echo is off while the key is read and back on afterwards, also
after Ctrl-C; no character of the key reaches the screen; a non-ASCII key typed at the console
gives the Linux program's passwords for the same key.
usage: test_windows_console.py WINE_RUN WINEPREFIX DLL_FOLDER CONSOLE_HOST QUORVEL_COM LINUX_QUORVEL
"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time
import tty
import unittest

WINE_RUN, WINEPREFIX, DLLS, CONSOLE_HOST, QUORVEL_COM, LINUX_QUORVEL = (os.path.abspath(a) for a in sys.argv[1:7])
del sys.argv[1:7]

# The console's input mode bits (wincon.h).
ENABLE_LINE_INPUT = 0x2
ENABLE_ECHO_INPUT = 0x4

KEY = "s3cr\u00e9t\u5bc6"  # typed as UTF-8 on the terminal; the console hands it on as UTF-16
ARGS = ["--console", "-h", "example.org", "-a", "alice", "-c", "1", "-l", "12"]
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Console:
    """The host and quorvel.com on one console on a pseudo-terminal."""

    def __init__(self, args):
        self.master, slave = pty.openpty()
        # Raw from the start, as Wine's console sets the terminal once it takes it over: until
        # then the Linux terminal would echo keys itself, which no Windows console does.
        tty.setraw(slave)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
        self.report_file = tempfile.NamedTemporaryFile(prefix="quorvel-console-", delete=False).name
        self.process = subprocess.Popen([WINE_RUN, WINEPREFIX, DLLS, CONSOLE_HOST, windows_path(self.report_file),
                                         windows_path(QUORVEL_COM)] + args,
                                        stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        self.raw = b""

    def text(self):
        """What the terminal shows, without the console's cursor and erase sequences."""
        return ESCAPES.sub("", self.raw.decode("utf-8", "replace")).replace("\r", "")

    def pump(self):
        ready, _, _ = select.select([self.master], [], [], 0.2)
        if ready:
            try:
                self.raw += os.read(self.master, 4096)
            except OSError:
                time.sleep(0.2)

    def wait_for(self, pattern, timeout=120):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            found = re.search(pattern, self.text())
            if found:
                return found
            self.pump()
        raise AssertionError(f"no {pattern!r} on the console:\n{self.text()}\n{self.raw!r}")

    def report(self):
        """The host's lines so far, whole lines only."""
        with open(self.report_file, encoding="ascii") as f:
            text = f.read()
        return [line.split("=") for line in text.split("\n")[:-1]]

    def wait_report(self, condition, timeout=120):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if condition(self.report()):
                return self.report()
            self.pump()
        raise AssertionError(f"the host reported {self.report()}; the console shows:\n{self.text()}")

    def type(self, text):
        for ch in text:
            os.write(self.master, ch.encode("utf-8"))
            time.sleep(0.05)

    def modes(self):
        return [int(value, 16) for name, value in self.report() if name == "mode"]

    def value(self, name):
        values = [int(v, 16) for n, v in self.report() if n == name]
        return values[0] if values else None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=60)
        os.close(self.master)
        for name in (self.report_file, self.report_file + ".ctrl-c"):
            if os.path.exists(name):
                os.unlink(name)


class ConsoleKey(unittest.TestCase):
    def start(self):
        console = Console(ARGS)
        self.addCleanup(console.close)
        console.wait_report(lambda r: len(r) > 0)
        self.assertTrue(console.modes()[0] & ENABLE_ECHO_INPUT, "the host's console starts with echo on")
        console.wait_for(r"Masterpassword:")
        # Echo went off while the key is read (and before the prompt showed).
        console.wait_report(lambda r: any(n == "mode" and not int(v, 16) & ENABLE_ECHO_INPUT for n, v in r))
        return console

    def ctrl_c_while_the_key_is_read(self, press):
        console = self.start()
        before = console.modes()[0]
        console.type(KEY[:4])
        console.wait_for(r"Masterpassword:\*{4}")
        press(console)

        console.wait_report(lambda r: any(n == "after" for n, _ in r))
        self.assertEqual(console.value("ended"), 1, console.report())
        self.assertEqual(console.value("after"), before, "the console's mode is not the one before")
        for _ in range(5):
            console.pump()
        self.assertNotIn(KEY[:4], console.text())
        return console

    def test_ctrl_c_raised_on_the_console_gives_it_back_with_echo(self):
        # Raised for the whole console as a key press is on Windows: the program's handler
        # puts the mode back and ends it (Windows' default would end it with
        # STATUS_CONTROL_C_EXIT), with no report of a read that ended.
        console = self.ctrl_c_while_the_key_is_read(lambda c: open(c.report_file + ".ctrl-c", "w").close())
        self.assertEqual(console.value("raised"), 1)
        self.assertNotIn("Endofinput", console.text())

    def test_ctrl_c_typed_at_the_console_gives_it_back_with_echo(self):
        # Wine's console ends the pending read on a typed Ctrl-C: the program gives the console
        # back on that path too.
        self.ctrl_c_while_the_key_is_read(lambda c: os.write(c.master, b"\x03"))

    def test_a_non_ascii_key_typed_at_the_console_gives_the_linux_passwords(self):
        console = self.start()
        before = console.modes()[0]
        console.type(KEY + "\r")
        console.wait_for(r"again")
        console.type(KEY + "\r")
        console.wait_report(lambda r: any(n == "after" for n, _ in r), timeout=600)
        for _ in range(10):
            console.pump()
        self.assertEqual(console.value("ended"), 0, console.text())
        self.assertEqual(console.value("after"), before)
        self.assertNotIn(KEY, console.text())

        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, DISPLAY="")
            linux = subprocess.run([LINUX_QUORVEL] + ARGS, input=(KEY + "\n" + KEY + "\n").encode("utf-8"),
                                   capture_output=True, env=env, timeout=600)
        self.assertEqual(linux.returncode, 0, linux.stderr)
        rows = re.findall(r"\n([A-Za-z]+)\t(\S+) ?(?=\n)", linux.stdout.decode("utf-8"))
        self.assertEqual(len(rows), 20, linux.stdout)
        # The console draws a space as a cursor movement: the animal and its password run together.
        shown = console.text()
        for animal, password in rows:
            self.assertIn(animal + password, shown)


if __name__ == "__main__":
    unittest.main(verbosity=2)
