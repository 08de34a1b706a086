#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Command-line tests of `quorvel --console`: exact bytes on stdout and stderr, exit statuses,
the master-key dialogue at a real pseudo-terminal, and the debug file's contents."""
import fcntl
import errno
import glob
import hashlib
import os
import pty
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "window"))
import vectors  # noqa: E402
from xharness import faketime_env  # noqa: E402

if len(sys.argv) < 2:
    sys.exit("usage: test_console.py QUORVEL [unittest options]")
QUORVEL = os.path.abspath(sys.argv.pop(1))
NOBODY = 65534
SKIPPED = 77   # the exit status ctest shows as skipped (SKIP_RETURN_CODE)

BANNER = ("\n"
          "      __         QUORVEL\n"
          "  ___( o)>       The new-age password manager.\n"
          "  \\ <_. )\n"
          "   `---'\n"
          "\n")
SHOW_CURSOR = "\x1b[?25h"

# Passwords for host example.com, account me, no renewal date, master key "key", complexity 1,
# length 16, from the independent implementation in tests/reference.
EXAMPLE_PASSWORDS = vectors.passwords("example.com", "me", "", "key", 1, 16)

HELP = (
    "Quorvel - The new-age password generator\n"
    "\n"
    "Usage:\n"
    "  quorvel --console [-h <host>] [-a <accountid>] [-r <renewal_date>] [-l <length>] [-c <complexity>] [-t] [-d <debug_level>] [-w <test_level>]\n"
    "\n"
    "Options:\n"
    "  --console                       Run in console mode\n"
    "  -h --host-name HOST             Host/Web Site/Domain name (e.g.: wikipedia.org), at most 1024 bytes\n"
    "  -a --account ACCOUNTID          Account id to log-in to host such as such as e-mail address or nick-name etc., at most 1024 bytes\n"
    "  -r --renewal_date DATE          Date for passwords to generate\n"
    "  -l --length LENGTH              Password length (Default: 16)\n"
    "  -c --complexity C_LEVEL         0-3 complexity level of password generation. (Default: 0)\n"
    "  -t --test                       Runs core tests for the algorithm\n"
    "  -d --debug DBG_LEVEL            Sets debug level for verbosing options 1-4\n"
    "  -w --tlevel LEVEL               Sets test level for advancity 1-3. (Default: 2)\n")


def run(args, stdin=b"", cwd=None, timeout=600, program=None, preexec_fn=None, env=None):
    p = subprocess.run([program or QUORVEL] + args, input=stdin, capture_output=True, cwd=cwd, timeout=timeout,
                       preexec_fn=preexec_fn, env=env)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def run_as_nobody(folder, args, stdin=b""):
    """Runs a copy of the program as uid 65534 (the test runs as root), in a folder of its own
    that user may enter: the checkout's folders may be closed to it."""
    program_folder = tempfile.mkdtemp(prefix="quorvel-program-")
    try:
        os.chmod(program_folder, 0o755)
        program = os.path.join(program_folder, "quorvel")
        shutil.copyfile(QUORVEL, program)
        os.chmod(program, 0o755)
        return run(args, stdin, cwd=folder, program=program, preexec_fn=as_nobody)
    finally:
        shutil.rmtree(program_folder, ignore_errors=True)


def read_until(master, text, seconds=20):
    """What a pseudo-terminal shows until text appears (or the time is up)."""
    seen = b""
    deadline = time.time() + seconds
    while text.encode() not in seen and time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                seen += os.read(master, 4096)
            except OSError:
                break
    return seen.decode("utf-8", "replace")


def listing(rows, heading=""):
    return heading + "".join("\n%s\t%s " % (a, p) for a, p in rows) + "\n"


def dialogue(key_length_1, key_length_2=None):
    key_length_2 = key_length_1 if key_length_2 is None else key_length_2
    return ("\nMaster password  : " + "*" * key_length_1 + "\n"
            + "Master password (again): " + "*" * key_length_2)


class CommandLineErrors(unittest.TestCase):
    def test_parser_errors(self):
        cases = [
            (["--console", "--acc", "me"], "--acc is not recognized\n"),
            (["--console", "--c=1"], "--console must not have an argument\n"),
            (["--console", "--test=yes"], "--test must not have an argument\n"),
            (["--console", "--xyz=1"], "--xyz=1 is not recognized\n"),
            (["--console", "-x"], "-x is not recognized\n"),
            (["--console", "-tx"], "-x is not recognized\n"),
            (["--console", "-l"], "-l requires argument\n"),
            (["--console", "-a", "me", "--length"], "--length requires argument\n"),
            (["--console", "--help", "-x"], "-x is not recognized\n"),
            (["--CONSOLE"], "--CONSOLE is not recognized\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual((status, out, err), (1, BANNER, message))

    def test_fatal_values(self):
        cases = [
            (["-w", "0"], "Invalid value for test complexity 0"),
            (["-w", "4", "-t"], "Invalid value for test complexity 4"),
            (["-l", "abc"], "Invalid character length"),
            (["-l", "0"], "Invalid character length"),
            (["--length="], "Invalid character length"),
            (["-l", "65"], "Invalid character length"),
            (["-l", "99999999999"], "Invalid character length"),
        ]
        for extra, message in cases:
            with self.subTest(args=extra):
                status, out, err = run(["--console", "-h", "a", "-a", "b"] + extra)
                self.assertEqual((status, err), (1, ""))
                self.assertEqual(out, BANNER + SHOW_CURSOR + "\n[-] " + message)

    def test_help_and_version(self):
        self.assertEqual(run(["--console", "--help"]), (0, BANNER + HELP, ""))
        self.assertEqual(run(["--console", "-h", "x", "--help"]), (0, BANNER + HELP, ""))
        self.assertEqual(run(["--console", "--version"]), (0, BANNER + "1.0.0 beta\n", ""))
        self.assertEqual(run(["--console", "--vers=1"]), (1, BANNER, "--version must not have an argument\n"))

    def test_without_console_the_desktop_starts(self):
        # Without arguments the desktop is chosen; it must never fall into the console session.
        # (Other arguments without --console now go to the command line's sub-commands.)
        env = dict(os.environ, DISPLAY="", HOME=tempfile.mkdtemp())
        p = subprocess.run([QUORVEL], capture_output=True, env=env, timeout=60)
        self.assertNotIn(b"QUORVEL", p.stdout)
        # The desktop did start: without a display it says so and fails.
        self.assertEqual((p.returncode, p.stderr),
                         (1, b"Quorvel needs a graphical display; use --console for the console tool.\n"))


class Generation(unittest.TestCase):
    def test_full_session_exact_output(self):
        status, out, err = run(["--console", "-h", "example.com", "-a", "me"], b"key\nkey\n")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, BANNER + dialogue(3) + "\n\nGenerating...\n" + listing(EXAMPLE_PASSWORDS))

    def test_options_in_other_forms_give_the_same_passwords(self):
        expected = BANNER + dialogue(3) + "\n\nGenerating...\n" + listing(EXAMPLE_PASSWORDS)
        for args in (["--console", "--host-name=example.com", "--acc=me"],
                     ["--console", "-hexample.com", "-ame", "-c", "0"],
                     ["--console", "-h", "x", "-h", "example.com", "-a", "me", "-c", "x"],
                     ["--console", "-a", "me", "-h", "example.com", "-d", "3", "--", "-x"]):
            with self.subTest(args=args):
                self.assertEqual(run(args, b"key\nkey\n"), (0, expected, ""))

    def test_prompts_and_retry_after_mismatch(self):
        status, out, err = run(["--console", "-c", "4"], b"example.com\nme\nkez\nkey\nkey\nkey\n")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, BANNER + "\nHost name: Account  : " + dialogue(3)
                         + "\n[!] WARNING: Passwords do not match. Try again.\n"
                         + dialogue(3) + "\n\nGenerating...\n" + listing(EXAMPLE_PASSWORDS))

    def test_short_length_warns_and_cuts(self):
        status, out, err = run(["--console", "-h", "example.com", "-a", "me", "-l", "7"], b"key\nkey\n")
        self.assertEqual((status, err), (0, ""))
        warning = "[!] WARNING: Quorvel does not recommend passwords shorter than 8 characters. It's a security risk!!!\n"
        self.assertEqual(out, BANNER + warning + dialogue(3) + "\n\nGenerating...\n"
                         + listing([(a, p[:7]) for a, p in EXAMPLE_PASSWORDS]))

    def test_renewal_date_and_empty_options(self):
        status, out, err = run(["--console", "-h", "", "-a", "", "-r", "2024-01-01"], b"\n\n")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(BANNER + "\nInvoking generation with renewal date: 2024-01-01"
                                       + dialogue(0) + "\n\nGenerating...\n\nApe\t"), out)
        self.assertNotIn("Host name", out)

    def test_any_renewal_date_text_is_taken_but_one_not_written_yyyy_mm_dd_is_warned_about(self):
        # The passwords of " 2024-06-01" or "2024-6-1" differ from those of 2024-06-01: the text
        # is used as given, with a warning on standard error that stdout never mixes with.
        _, reference, _ = run(["--console", "-h", "example.com", "-a", "me", "-r", "2024-06-01"], b"key\nkey\n")
        for date, warned in (("2024-06-01", False), ("2024-02-29", False), ("2024-6-1", True),
                             (" 2024-06-01", True), ("2023-02-29", True), ("notadate", True), ("", True)):
            with self.subTest(date=date):
                status, out, err = run(["--console", "-h", "example.com", "-a", "me", "-r", date], b"key\nkey\n")
                self.assertEqual(status, 0)
                self.assertEqual(err, f'[!] WARNING: the renewal date "{date}" is not a date written YYYY-MM-DD; '
                                      "the passwords are those of this exact text\n" if warned else "")
                self.assertTrue(out.startswith(BANNER + f"\nInvoking generation with renewal date: {date}"), out)
                if date == "2024-06-01":
                    self.assertEqual(out, reference)
                else:
                    self.assertNotEqual(out.split("Generating...")[1], reference.split("Generating...")[1])

    def test_intermediate_heading(self):
        status, out, _ = run(["--console", "-h", "a", "-a", "b", "-c", "2"], b"k\nk\n")
        self.assertEqual(status, 0)
        self.assertIn("\n\nGenerating...\n\nINTERMEDIATE COMPLEXITY\n\nApe\t", out)

    def test_end_of_input_while_key_expected(self):
        for stdin in (b"", b"key\n", b"abc"):
            with self.subTest(stdin=stdin):
                status, out, err = run(["--console", "-h", "a", "-a", "b"], stdin, timeout=60)
                self.assertEqual(status, 1)
                self.assertIn("[-] End of input while reading the master password.", out)

    def test_long_prompt_line_is_read_whole(self):
        # Far beyond the first 128-byte buffer, and exactly at the longest host accepted.
        host = "h" * 1024
        _, by_option, _ = run(["--console", "-h", host, "-a", "me"], b"key\nkey\n")
        _, by_prompt, _ = run(["--console", "-a", "me"], host.encode() + b"\nkey\nkey\n")
        self.assertEqual(by_prompt.split("Generating...")[1], by_option.split("Generating...")[1])

    def test_hosts_and_accounts_beyond_1024_bytes_are_refused(self):
        long_host, long_account = "Host name is longer than 1024 bytes", "Account is longer than 1024 bytes"
        cases = [
            (["-h", "h" * 1025, "-a", "me"], b"", "", long_host),
            (["-h", "a", "-a", "a" * 1025], b"", "", long_account),
            # Counted in bytes: 513 letters of two bytes each.
            (["-h", "a", "-a", ("\u00e9" * 513).encode()], b"", "", long_account),
            (["-h", ("\u00e9" * 513).encode(), "-a", "me", "-t"], b"", "", long_host),
            (["-a", "me"], b"h" * 1025 + b"\nkey\nkey\n", "\nHost name: ", long_host),
            (["-h", "a"], b"a" * 5000 + b"\nkey\nkey\n", "\nAccount  : ", long_account),
        ]
        for extra, stdin, prompts, message in cases:
            with self.subTest(args=[a[:12] for a in extra]):
                status, out, err = run(["--console"] + extra, stdin)
                self.assertEqual((status, err), (1, ""))
                self.assertEqual(out, BANNER + prompts + SHOW_CURSOR + "\n[-] " + message)

        # At the limit both are taken, also when the bytes are letters of two bytes.
        status, out, err = run(["--console", "-h", ("\u00e9" * 512).encode(), "-a", "a" * 1024], b"key\nkey\n")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("\n\nGenerating...\n\nApe\t", out)

    def test_long_master_key_is_not_truncated(self):
        key = b"k" * 1024
        other = b"k" * 1023 + b"K"
        _, a, _ = run(["--console", "-h", "a", "-a", "b"], key + b"\n" + key + b"\n")
        _, b, _ = run(["--console", "-h", "a", "-a", "b"], other + b"\n" + other + b"\n")
        self.assertIn(dialogue(1024), a)
        self.assertNotEqual(a.split("Generating...")[1], b.split("Generating...")[1])

    def test_master_keys_beyond_1024_bytes_are_refused(self):
        fine, long = b"k" * 1024 + b"\n", b"k" * 1025 + b"\n"
        first = BANNER + "\nMaster password  : " + "*" * 1024 + "\n"
        cases = [
            (long + long, first),
            # Counted in bytes: 513 letters of two bytes each.
            ("\u00e9".encode() * 513 + b"\n", first),
            (fine + long, BANNER + dialogue(1024) + "\n"),
            # Once minutes of derivation; refused as soon as the limit is passed.
            (b"k" * (8 << 20), first),
        ]
        for stdin, out_expected in cases:
            with self.subTest(length=len(stdin)):
                status, out, err = run(["--console", "-h", "a", "-a", "b"], stdin, timeout=120)
                self.assertEqual((status, out, err), (1, out_expected, "[-] Master password is longer than 1024 bytes\n"))


class DebugFile(unittest.TestCase):
    def test_debug_file_holds_traces_but_no_secret(self):
        key = "my master key"
        with tempfile.TemporaryDirectory() as folder:
            status, out, _ = run(["--console", "-h", "example.com", "-a", "me", "-d", "4"],
                                 (key + "\n" + key + "\n").encode(), cwd=folder)
            self.assertEqual(status, 0)
            logs = glob.glob(os.path.join(folder, "debug_*.log"))
            self.assertEqual(len(logs), 1)
            self.assertIn("\nDebug file: %s\n" % os.path.basename(logs[0]), out)
            with open(logs[0], "rb") as f:
                log = f.read().decode("utf-8")

            self.assertIn("[CORE] HOSTNAME", log)
            self.assertIn("[6578616d706c652e636f6d]:11", log)  # the host is not secret
            self.assertIn("Encryption key:", log)
            self.assertIn("Password length specified: 16", log)

            digest = hashlib.sha512(key.encode()).hexdigest()
            secrets = [key, key.encode().hex(), digest, digest[:20], digest[-20:]]
            for line in out.split("\n"):
                if "\t" in line:
                    password = line.split("\t")[1].strip()
                    secrets += [password, password.encode().hex()]
            self.assertEqual(len(secrets), 45)
            for secret in secrets:
                self.assertNotIn(secret, log)
                self.assertNotIn(secret.upper(), log)

    def test_unwritable_debug_file_goes_on(self):
        with tempfile.TemporaryDirectory() as folder:
            args = ["--console", "-h", "a", "-a", "b", "-d", "4"]
            if os.geteuid() == 0:
                # Root writes anywhere: another user runs the program in its own folder, closed to writing.
                os.chown(folder, NOBODY, NOBODY)
                os.chmod(folder, 0o500)
                status, _, err = run_as_nobody(folder, args, b"k\nk\n")
            else:
                os.chmod(folder, 0o500)
                status, _, err = run(args, b"k\nk\n", cwd=folder)
            self.assertEqual(os.listdir(folder), [])
            self.assertEqual(status, 0)
            self.assertTrue(err.startswith("Debug file open error: "))


# A run whose debug file name is planted beforehand starts its clock at noon of this day
# (faketime): the names it can take are known, whenever the test runs.
PLANTED_DAY = "2031-07-04"
PLANTED_CLOCK = faketime_env(PLANTED_DAY)


def plant_debug_names(folder, make):
    """Calls make(path) for every debug file name a run with PLANTED_CLOCK can take in its
    first minute."""
    for second in range(60):
        make(os.path.join(folder, f"debug_{PLANTED_DAY.replace('-', '_')}_12_00_{second:02d}.log"))


def debug_name(out):
    return out.split("\nDebug file: ", 1)[1].split("\n", 1)[0]


class DebugFileOnSharedFolders(unittest.TestCase):
    """The debug file is named after the clock in the working folder, which others may share."""

    def test_new_file_is_private_whatever_the_umask(self):
        with tempfile.TemporaryDirectory() as folder:
            old = os.umask(0)
            try:
                status, out, err = run(["--console", "-h", "a", "-a", "b", "-d", "4"], b"k\nk\n", cwd=folder)
            finally:
                os.umask(old)
            self.assertEqual((status, err), (0, ""))
            info = os.lstat(os.path.join(folder, debug_name(out)))
            self.assertTrue(stat.S_ISREG(info.st_mode))
            self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)

    def test_own_earlier_file_is_emptied_and_made_private(self):
        with tempfile.TemporaryDirectory() as folder:
            def make(path):
                with open(path, "w") as f:
                    f.write("old contents\n")
                os.chmod(path, 0o644)
            plant_debug_names(folder, make)
            status, out, err = run(["--console", "-h", "example.com", "-a", "b", "-d", "4"], b"k\nk\n", cwd=folder,
                                   env=dict(os.environ, **PLANTED_CLOCK))
            self.assertEqual((status, err), (0, ""))
            path = os.path.join(folder, debug_name(out))
            with open(path) as f:
                log = f.read()
            self.assertNotIn("old contents", log)
            self.assertIn("[CORE] HOSTNAME", log)
            self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode), 0o600)

    def test_planted_names_are_refused_and_the_session_goes_on(self):
        root = os.geteuid() == 0
        cases = [
            ("symbolic link", lambda path, target: os.symlink(target, path), errno.ELOOP, True),
            ("dangling symbolic link", lambda path, target: os.symlink(target + ".new", path), errno.ELOOP, True),
            ("hard link", lambda path, target: os.link(target, path), errno.EMLINK, True),
            ("named pipe", lambda path, target: os.mkfifo(path), errno.ENXIO, True),
            ("another user's file", self.foreign_file, errno.EPERM, root),
        ]
        left_out = [what for what, _, _, applies in cases if not applies]
        for what, make, code, applies in cases:
            if not applies:
                continue
            with self.subTest(what), tempfile.TemporaryDirectory() as folder, \
                    tempfile.TemporaryDirectory() as elsewhere:
                target = os.path.join(elsewhere, "precious")
                with open(target, "w") as f:
                    f.write("precious\n")
                os.chmod(target, 0o644)
                plant_debug_names(folder, lambda path: make(path, target))

                status, out, err = run(["--console", "-h", "example.com", "-a", "me", "-d", "4"],
                                       b"key\nkey\n", cwd=folder, timeout=60, env=dict(os.environ, **PLANTED_CLOCK))
                self.assertEqual(status, 0)
                self.assertEqual(err, "Debug file open error: %d" % code)
                self.assertIn(f"\nApe\t{EXAMPLE_PASSWORDS[0][1]} \n", out)
                with open(target) as f:
                    self.assertEqual(f.read(), "precious\n")
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o644)
                self.assertEqual(os.listdir(elsewhere), ["precious"])
                for name in os.listdir(folder):
                    planted = os.path.join(folder, name)
                    if stat.S_ISREG(os.lstat(planted).st_mode) and not os.path.samefile(planted, target):
                        with open(planted) as f:
                            self.assertEqual(f.read(), "another user's\n")
        if left_out:
            self.skipTest(f"{', '.join(left_out)}: needs root to plant another user's file")

    @staticmethod
    def foreign_file(path, _target):
        with open(path, "w") as f:
            f.write("another user's\n")
        os.chown(path, 65534, 65534)


class SelfTest(unittest.TestCase):
    def test_level_one(self):
        status, out, err = run(["--console", "-t", "-w", "1"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.count("[+] Tested "), 17)
        self.assertEqual(out.count("[*] OK "), 3)
        self.assertRegex(out, r"\[\+\] Simple Hash & Encryption --- SUCCESFULLY --- \(\d+\.\d{3}ms\)\n")
        self.assertRegex(out, r"\[\+\] Generation of passwords --- SUCCESFULLY --- \(")
        self.assertIn("[*] Testing for  wikipedia.org / alice@example.com / 1970-01-01  on complexity level 1...\n", out)

    def test_lengths_the_generation_refuses_are_refused_before_the_test(self):
        # Without this, a length of no characters compared empty prefixes and "passed".
        refused = BANNER + SHOW_CURSOR + "\n[-] Invalid character length"
        for extra in (["-l", "0"], ["-l", "-5"], ["-l", "abc"], ["--length="], ["-l", "65"]):
            with self.subTest(args=extra):
                self.assertEqual(run(["--console", "-t", "-w", "1"] + extra), (1, refused, ""))
                self.assertEqual(run(["--console", "-h", "a", "-a", "b"] + extra), (1, refused, ""),
                                 "the same as without -t")

    def test_longer_passwords_still_match_their_prefix(self):
        status, out, _ = run(["--console", "-t", "-w", "1", "-l", "20"])
        self.assertEqual(status, 0)
        self.assertNotIn("Not match", out)
        self.assertEqual(out.count("[*] OK "), 3)


class Terminal(unittest.TestCase):
    """The master key typed at a real pseudo-terminal."""

    @staticmethod
    def take_terminal():
        # Make the pseudo-terminal the child's controlling terminal, so Ctrl-C raises SIGINT.
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def spawn(self):
        master, slave = pty.openpty()
        p = subprocess.Popen([QUORVEL, "--console", "-h", "a", "-a", "b"],
                             stdin=slave, stdout=slave, stderr=slave, preexec_fn=self.take_terminal)
        self.addCleanup(lambda: (p.poll() is None and p.kill(), os.close(master), os.close(slave)))
        return p, master, slave

    read_until = staticmethod(read_until)

    def test_key_is_not_echoed(self):
        p, master, slave = self.spawn()
        self.read_until(master, "Master password  : ")
        os.write(master, b"s3cr3t\r")
        seen = self.read_until(master, "(again): ")
        os.write(master, b"s3cr3t\r")
        seen += self.read_until(master, "Zebra")
        p.wait(timeout=60)
        self.assertEqual(p.returncode, 0)
        self.assertIn("******", seen)
        self.assertNotIn("s3cr3t", seen)
        attributes = termios.tcgetattr(slave)
        self.assertTrue(attributes[3] & termios.ECHO and attributes[3] & termios.ICANON)

    def test_a_key_too_long_is_refused_and_its_typed_rest_read_away_unseen(self):
        p, master, slave = self.spawn()
        self.read_until(master, "Master password  : ")
        os.write(master, b"k" * 1024 + b"REST-OF-THE-KEY\r")
        seen = self.read_until(master, "1024 bytes\n")
        p.wait(timeout=60)
        seen += self.read_until(master, "\x00", seconds=0.5)
        self.assertEqual(p.returncode, 1)
        self.assertIn("*" * 1024 + "\r\n[-] Master password is longer than 1024 bytes\r\n", seen)
        self.assertNotIn("REST", seen)
        # Nothing of the line is left waiting for the next reader of the terminal (a shell).
        waiting = fcntl.ioctl(slave, termios.FIONREAD, b"\0\0\0\0")
        self.assertEqual(int.from_bytes(waiting, sys.byteorder), 0)
        attributes = termios.tcgetattr(slave)
        self.assertTrue(attributes[3] & termios.ECHO and attributes[3] & termios.ICANON)

    def test_terminal_restored_after_ctrl_c(self):
        p, master, slave = self.spawn()
        self.read_until(master, "Master password  : ")
        os.write(master, b"ab")
        self.read_until(master, "**")
        attributes = termios.tcgetattr(slave)
        self.assertFalse(attributes[3] & termios.ECHO)  # no echo while the key is typed
        os.write(master, b"\x03")
        p.wait(timeout=20)
        self.assertNotEqual(p.returncode, 0)
        attributes = termios.tcgetattr(slave)
        self.assertTrue(attributes[3] & termios.ECHO and attributes[3] & termios.ICANON)

    def test_terminal_restored_after_quit_and_hangup(self):
        # Ctrl-C (SIGINT), Ctrl-\\ (SIGQUIT) and a closed terminal (SIGHUP) all end the session.
        cases = [("Ctrl-C", lambda p, master: os.write(master, b"\x03")),
                 ("Ctrl-\\", lambda p, master: os.write(master, b"\x1c")),
                 ("hangup", lambda p, master: os.kill(p.pid, signal.SIGHUP))]
        for name, end in cases:
            with self.subTest(signal=name):
                p, master, slave = self.spawn()
                self.read_until(master, "Master password  : ")
                os.write(master, b"ab")
                self.read_until(master, "**")
                self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO)
                end(p, master)
                p.wait(timeout=20)
                self.assertEqual(p.returncode, 1)
                attributes = termios.tcgetattr(slave)
                self.assertTrue(attributes[3] & termios.ECHO and attributes[3] & termios.ICANON)

    def test_terminal_restored_after_ctrl_d(self):
        p, master, slave = self.spawn()
        self.read_until(master, "Master password  : ")
        os.write(master, b"x\x04")
        seen = self.read_until(master, "End of input")
        p.wait(timeout=20)
        self.assertEqual(p.returncode, 1)
        self.assertIn("End of input while reading the master password.", seen)
        attributes = termios.tcgetattr(slave)
        self.assertTrue(attributes[3] & termios.ECHO and attributes[3] & termios.ICANON)


class JobControl(unittest.TestCase):
    """Ctrl-Z and `fg` while the master key is typed, under a small job-control shell.

    A stop signal only stops a process group that has a parent in the same session, so the
    program runs as a job of a forked shell: the shell owns the pseudo-terminal, puts the job
    in the foreground, reports when it stops and continues it on request. Like a shell that
    does not restore its own terminal settings, it leaves the terminal as the job left it."""

    def spawn_job(self, args):
        master, slave = pty.openpty()
        commands_read, commands_write = os.pipe()
        reports_read, reports_write = os.pipe()
        shell = os.fork()
        if shell == 0:
            code = 0
            try:
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                job = os.fork()
                if job == 0:
                    os.setpgid(0, 0)
                    os.tcsetpgrp(slave, os.getpid())
                    for number in (signal.SIGTTOU, signal.SIGPIPE):
                        signal.signal(number, signal.SIG_DFL)
                    for fd in (0, 1, 2):
                        os.dup2(slave, fd)
                    os.execv(QUORVEL, [QUORVEL] + args)
                os.setpgid(job, job)
                os.tcsetpgrp(slave, job)
                while True:
                    _, status = os.waitpid(job, os.WUNTRACED)
                    if os.WIFSTOPPED(status):
                        os.tcsetpgrp(slave, os.getpgrp())
                        os.write(reports_write, b"stopped\n")
                        os.read(commands_read, 1)
                        os.tcsetpgrp(slave, job)
                        os.killpg(job, signal.SIGCONT)
                    else:
                        os.write(reports_write, b"ended %d\n" % os.waitstatus_to_exitcode(status))
                        break
            except BaseException:
                code = 1
            finally:
                os._exit(code)

        for fd in (commands_read, reports_write):
            os.close(fd)

        def clean_up():
            try:
                os.killpg(os.getpgid(shell), signal.SIGKILL)
            except OSError:
                pass
            os.waitpid(shell, 0)
            for fd in (master, slave, commands_write, reports_read):
                os.close(fd)

        self.addCleanup(clean_up)
        return master, slave, commands_write, reports_read

    @staticmethod
    def read_report(reports, seconds=20):
        ready, _, _ = select.select([reports], [], [], seconds)
        return os.read(reports, 64).decode() if ready else "<no report>"

    @staticmethod
    def wait_until(condition, seconds=10):
        deadline = time.time() + seconds
        while not condition() and time.time() < deadline:
            time.sleep(0.02)
        return condition()

    def test_ctrl_z_restores_the_terminal_and_fg_hides_the_key_again(self):
        args = ["--console", "-h", "example.com", "-a", "me"]
        master, slave, commands, reports = self.spawn_job(args)
        echo_on = lambda: bool(termios.tcgetattr(slave)[3] & termios.ECHO)
        canonical = lambda: bool(termios.tcgetattr(slave)[3] & termios.ICANON)

        read_until(master, "Master password  : ")
        os.write(master, b"ab")
        self.assertIn("**", read_until(master, "**"))
        self.assertFalse(echo_on())

        os.write(master, b"\x1a")
        self.assertEqual(self.read_report(reports), "stopped\n")
        # Stopped: the shell gets back the terminal it had before the key was asked for.
        self.assertTrue(echo_on() and canonical())

        os.write(commands, b"f")
        self.assertTrue(self.wait_until(lambda: not echo_on() and not canonical()),
                        "after fg the key is read without echo again")

        os.write(master, b"cd\r")
        seen = read_until(master, "(again): ")
        os.write(master, b"abcd\r")
        seen += read_until(master, "Zebra")
        self.assertEqual(self.read_report(reports), "ended 0\n")
        self.assertTrue(echo_on() and canonical())

        # Nothing of the key was shown, and the key is the four keystrokes in their order.
        self.assertNotIn("cd", seen.replace("\r\n", "\n").split("Generating...")[0])
        self.assertIn("**", seen)
        _, by_pipe, _ = run(args, b"abcd\nabcd\n")
        self.assertEqual(seen.replace("\r\n", "\n").split("Generating...")[1].rstrip(),
                         by_pipe.split("Generating...")[1].rstrip())


if __name__ == "__main__":
    outcome = unittest.main(verbosity=2, exit=False).result
    # A skipped case tested nothing: the run then counts as skipped, never as passed.
    sys.exit(1 if not outcome.wasSuccessful() else SKIPPED if outcome.skipped else 0)
