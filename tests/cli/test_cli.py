#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Tests of `quorvel list / get / renew / export / import` on temporary HOMEs that hold a real
database: exact standard output, standard error and exit status; passwords compared with
the reference implementation's (tests/reference), and the console's with them once; "today"
injected with faketime; the master key from a pipe and at a real
pseudo-terminal; backups that round-trip; the desktop's refusals of bad import files; and
several processes writing one store at once.

usage: test_cli.py QUORVEL
"""
import fcntl
import os
import pty
import re
import select
import shutil
import sqlite3
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "window"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
from xharness import database_path, faketime_env, settings_path, write_settings  # noqa: E402
import vectors  # noqa: E402

if len(sys.argv) < 2:
    sys.exit(__doc__)
QUORVEL = os.path.abspath(sys.argv.pop(1))

# The desktop's schema, as the database file holds it.
SCHEMA = [
    "CREATE TABLE CGROUP ( GID INTEGER PRIMARY KEY AUTOINCREMENT, P_GID INTEGER, TITLE TEXT, NOTES TEXT, ICON_ID TEXT );",
    "CREATE TABLE CREDENTIAL ( CID INTEGER PRIMARY KEY AUTOINCREMENT, GID INTEGER, HOST TEXT, ACCOUNT TEXT, COMPLEXITY INTEGER, PLENGTH INTEGER );",
    "CREATE TABLE RENEWAL_HISTORY ( RDHID INTEGER PRIMARY KEY AUTOINCREMENT, CID INTEGER, RDATE TEXT );",
]
DEFAULT_GROUPS = ["Social Media", "Homebanking", "Online Shopping", "Forums", "Databases", "eMails"]

# Passwords for example.com, me, no renewal date, master key "key", complexity 1, length 16.
EXAMPLE_PASSWORDS = vectors.passwords("example.com", "me", "", "key", 1, 16)

# The day a renewal "today" records: the program's clock is set to it (faketime).
TODAY = "2031-07-04"

GENERAL_HELP = (
    "Usage: quorvel <command> [options]\n"
    "\n"
    "Works on the desktop application's own database of groups, credentials and\n"
    "renewal dates, and follows its setting \"ask for the master key once\".\n"
    "\n"
    "Commands:\n"
    "  list     the groups, or the credentials of one group\n"
    "  get      the passwords of a stored credential\n"
    "  renew    record a new renewal date, then print the passwords\n"
    "  export   write all groups, or one, to an export file\n"
    "  import   add the groups of an export file\n"
    "  sync     sync the database with a PostgreSQL server\n"
    "\n"
    "Options of every command:\n"
    "  -q, --quiet          only the result on standard output, no notes or progress\n"
    "  --help               describe the command\n"
    "\n"
    "  quorvel --version        the program's version\n"
    "  quorvel                  starts the desktop application\n"
    "  quorvel --console ...    the console tool (quorvel --console --help)\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 wrong command line or no way to ask for the key.\n")


# --- export files, written here without the program ------------------------------------
def attr(value):
    out = []
    for ch in value:
        if ch.isascii() and (ch.isalnum() or ch in " !#$%'()*+,-./:;=?[\\]_{|}~@"):
            out.append(ch)
        else:
            out.append({"&": "&amp;", '"': "&quot;", ">": "&gt;", "<": "&lt;"}.get(ch, "&#%d;" % ord(ch)))
    return "".join(out)


def export_text(groups):
    """groups: [(icon, title, notes, [(host, account, length, complexity, [dates])])]"""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<quorvel-xml>"]
    for icon, title, notes, credentials in groups:
        head = f'  <group ICON_ID="{attr(icon)}" TITLE="{attr(title)}" NOTES="{attr(notes)}"'
        if not credentials:
            lines.append(head + "/>")
            continue
        lines.append(head + ">")
        for host, account, length, complexity, dates in credentials:
            cred = f'    <credential HOST="{attr(host)}" ACCOUNT="{attr(account)}" PLENGTH="{length}" COMPLEXITY="{complexity}"'
            if not dates:
                lines.append(cred + "/>")
                continue
            lines.append(cred + ">")
            lines += [f'      <renewal DATE="{attr(d)}"/>' for d in dates]
            lines.append("    </credential>")
        lines.append("  </group>")
    lines.append("</quorvel-xml>")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def write_export(path, groups):
    with open(path, "wb") as f:
        f.write(zlib.compress(export_text(groups), 9))
    return path


# The store most tests run on: one credential of the console's own example, one with a
# history and a custom latest date at complexity 2, two accounts of one host, names with
# characters that tab-separated and JSON output must escape.
WORK = ("b0d88b97b", "Work", "line one\nline two", [
    ("example.com", "me", 16, 1, []),
    ("Custom.example", "alice", 20, 2, ["2016-05-01", "2020-02-02"]),
    ("shared.example", "bob", 12, 1, ["2019-01-01"]),
    ("shared.example", "carol", 12, 1, []),
])
ODD = ("8fdcd626d", 'Tab\there "q" \\ été', "", [
    ("tab\thost", "new\nline", 8, 3, ["2021-07-07"]),
])
EMPTY = ("587d11248", "Empty", "", [])


class Home:
    """A temporary HOME whose database the desktop would use."""

    def __init__(self, schema_only=False):
        self.path = tempfile.mkdtemp(prefix="quorvel-cli-")
        self.env = dict(os.environ, HOME=self.path, DISPLAY="")
        self.env.pop("XDG_CONFIG_HOME", None)
        if schema_only:
            os.makedirs(os.path.dirname(self.db), exist_ok=True)
            with sqlite3.connect(self.db) as db:
                for statement in SCHEMA:
                    db.execute(statement)

    @property
    def db(self):
        return database_path(self.path)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def run(self, args, stdin=b"", pass_fds=(), timeout=600, today=None):
        """The program's status, output and errors; with `today`, its clock starts at noon
        of that day."""
        command = [QUORVEL] + args
        env = dict(self.env, **faketime_env(today)) if today else self.env
        # A session of its own: no controlling terminal unless a test gives it one.
        p = subprocess.run(command, input=stdin, capture_output=True, env=env, cwd=self.path,
                           pass_fds=pass_fds, start_new_session=True, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")

    def rows(self, sql, params=()):
        with sqlite3.connect(self.db) as db:
            return db.execute(sql, params).fetchall()

    def dump(self):
        return {table: self.rows(f"SELECT * FROM {table} ORDER BY 1")
                for table in ("CGROUP", "CREDENTIAL", "RENEWAL_HISTORY", "sqlite_sequence")}

    def content(self):
        """Everything but the renewal rows' own ids: an import records a credential's dates
        together, where the original store may have recorded them between others."""
        return {"groups": self.rows("SELECT * FROM CGROUP ORDER BY GID"),
                "credentials": self.rows("SELECT * FROM CREDENTIAL ORDER BY CID"),
                "history": self.rows("SELECT CID, RDATE FROM RENEWAL_HISTORY ORDER BY CID, RDHID"),
                "next ids": self.rows("SELECT * FROM sqlite_sequence ORDER BY name")}

    def history(self, host, account):
        return [r[0] for r in self.rows("SELECT RDATE FROM RENEWAL_HISTORY H JOIN CREDENTIAL C ON C.CID = H.CID"
                                        " WHERE C.HOST = ? AND C.ACCOUNT = ? ORDER BY RDHID", (host, account))]

    def load(self, *groups):
        path = write_export(os.path.join(self.path, "fill.quorvel_export"), list(groups))
        status, out, err = self.run(["import", path, "-q"])
        assert (status, out, err) == (0, "", ""), (status, out, err)
        os.remove(path)


def reference_rows(host, account, date, complexity, length, key="key"):
    """The twenty (animal, password) rows of the reference implementation for the inputs."""
    return vectors.passwords(host, account, date, key, complexity, length)


def console_rows(host, account, date, complexity, length, key="key"):
    """The twenty (animal, password) rows `quorvel --console` prints for the inputs."""
    args = ["--console", "-h", host, "-a", account, "-c", str(complexity), "-l", str(length)]
    if date:
        args += ["-r", date]
    p = subprocess.run([QUORVEL] + args, input=f"{key}\n{key}\n".encode(), capture_output=True, timeout=600,
                       env=dict(os.environ, HOME=tempfile.gettempdir()))
    assert p.returncode == 0, p
    text = p.stdout.decode("utf-8").split("Generating...\n", 1)[1]
    rows = re.findall(r"\n([A-Za-z]+)\t(.*) (?=\n)", text)
    assert len(rows) == 20, text
    return rows


def read_line(stream, timeout):
    """One line of a pipe, as bytes; b"" when none is complete within the timeout."""
    line = b""
    end = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([stream], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            return b""
        byte = os.read(stream.fileno(), 1)
        if not byte:
            return b""
        line += byte
    return line


def listing(rows):
    return "".join(f"{a}\t{p}\n" for a, p in rows)


# --- a real terminal ---------------------------------------------------------------------
class Terminal:
    """Runs the program with a pseudo-terminal as its controlling terminal; standard input
    is empty, standard output a pipe, standard error a pipe or the terminal."""

    def __init__(self, home, args, stderr_on_terminal=False, pass_fds=()):
        self.master, self.slave = pty.openpty()
        slave = self.slave

        def become_session_leader():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen([QUORVEL] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=slave if stderr_on_terminal else subprocess.PIPE,
                                     env=home.env, cwd=home.path, pass_fds=(slave,) + tuple(pass_fds),
                                     preexec_fn=become_session_leader)
        self.seen = b""

    def read_until(self, text, timeout=30):
        end = time.monotonic() + timeout
        while text.encode() not in self.seen and time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                self.seen += os.read(self.master, 4096)
        return text.encode() in self.seen

    def type(self, text):
        os.write(self.master, text.encode())

    def finish(self, timeout=600):
        out, err = self.proc.communicate(timeout=timeout)
        while select.select([self.master], [], [], 0.2)[0]:
            self.seen += os.read(self.master, 4096)
        echo_on = bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)
        os.close(self.master)
        os.close(self.slave)
        return (self.proc.returncode, out.decode("utf-8"), (err or b"").decode("utf-8"),
                self.seen.decode("utf-8"), echo_on)


#=========================================================================================
class CommandLineErrors(unittest.TestCase):
    def test_usage_errors_change_nothing(self):
        see_get = " (see quorvel get --help)\n"
        cases = [
            (["--help"], 0, GENERAL_HELP, ""),
            (["-q", "--help"], 0, GENERAL_HELP, ""),
            (["frobnicate"], 2, "", 'quorvel: unknown command "frobnicate" (see quorvel --help)\n'),
            (["List"], 2, "", 'quorvel: unknown command "List" (see quorvel --help)\n'),
            (["-x", "list"], 2, "", "quorvel: unknown option -x (see quorvel --help)\n"),
            (["-q"], 2, "", "quorvel: no command given (see quorvel --help)\n"),
            (["get"], 2, "", "quorvel get: missing HOST" + see_get),
            (["get", "a", "b"], 2, "", 'quorvel get: unexpected argument "b"' + see_get),
            (["get", "a", "--bogus"], 2, "", "quorvel get: unknown option --bogus" + see_get),
            (["get", "a", "--acc", "me"], 2, "", "quorvel get: unknown option --acc" + see_get),
            (["get", "a", "-a"], 2, "", "quorvel get: option -a needs a value" + see_get),
            (["get", "a", "--key-fd"], 2, "", "quorvel get: option --key-fd needs a value" + see_get),
            (["get", "a", "--once=1"], 2, "", "quorvel get: option --once takes no value" + see_get),
            (["get", "a", "-qz"], 2, "", "quorvel get: unknown option -z" + see_get),
            (["get", "a", "--animal", "Unicorn", "--key-fd", "0"], 2, "",
             'quorvel get: no animal is called "Unicorn"; the animals: Ape, Bat, Bear, Whale, Crow, Dog, Duck, Cat, '
             "Wasp, Fox, Gull, Hyena, Lion, Panda, Rat, Shark, Spider, Turtle, Wolf, Zebra\n"),
            (["get", "a", "--key-fd", "x"], 2, "",
             'quorvel get: --key-fd needs the number of an open file descriptor, not "x"\n'),
            (["renew", "a", "--key-fd=-1"], 2, "",
             'quorvel renew: --key-fd needs the number of an open file descriptor, not "-1"\n'),
            (["get", "a", "--key-fd", "77"], 2, "", "quorvel get: file descriptor 77 of --key-fd is not open\n"),
            (["get", "a"], 2, "", "quorvel get: no terminal to ask for the master key on; pass it with --key-fd N\n"),
            (["renew", "a", "-r", "2024-01-01"], 2, "",
             "quorvel renew: no terminal to ask for the master key on; pass it with --key-fd N\n"),
            (["list", "a", "b"], 2, "", 'quorvel list: unexpected argument "b" (see quorvel list --help)\n'),
            (["list", "--json=yes"], 2, "", "quorvel list: option --json takes no value (see quorvel list --help)\n"),
            (["export"], 2, "", "quorvel export: missing FILE (see quorvel export --help)\n"),
            (["export", "f", "--group"], 2, "", "quorvel export: option --group needs a value (see quorvel export --help)\n"),
            (["import"], 2, "", "quorvel import: missing FILE (see quorvel import --help)\n"),
            (["import", "a", "b"], 2, "", 'quorvel import: unexpected argument "b" (see quorvel import --help)\n'),
        ]
        home = Home()
        try:
            for args, status, out, err in cases:
                with self.subTest(args=args):
                    self.assertEqual(home.run(args), (status, out, err))
            # Not even the database was created.
            self.assertEqual(os.listdir(home.path), [])
        finally:
            home.remove()

    def test_each_command_describes_itself(self):
        home = Home()
        try:
            for command, usage, options in [
                    ("list", "Usage: quorvel list [GROUP] [--json] [-q]\n", ["--json", "--quiet"]),
                    ("get", "Usage: quorvel get HOST [-a ACCOUNT] [-g GROUP] [-r DATE] [--animal NAME]\n",
                     ["--account", "--group", "--renewal-date", "--animal", "--once", "--key-fd", "--quiet"]),
                    ("renew", "Usage: quorvel renew HOST [-a ACCOUNT] [-g GROUP] [-r DATE] [--animal NAME]\n",
                     ["--account", "--group", "--renewal-date", "--animal", "--once", "--key-fd", "--quiet"]),
                    ("export", "Usage: quorvel export FILE [--group TITLE] [-q]\n", ["--group", "--quiet"]),
                    ("import", "Usage: quorvel import FILE [--merge] [-q]\n",
                     ["--merge", "--from", "--group", "--dry-run", "--quiet"])]:
                with self.subTest(command=command):
                    status, out, err = home.run([command, "--help"])
                    self.assertEqual((status, err), (0, ""))
                    self.assertTrue(out.startswith(usage), out)
                    for option in options:
                        self.assertIn(option, out)
                    # --help wins over whatever else stands on the line.
                    self.assertEqual(home.run([command, "x", "y", "z", "--help"]), (0, out, ""))
            self.assertEqual(os.listdir(home.path), [])
        finally:
            home.remove()

    def test_console_and_desktop_are_still_chosen_as_before(self):
        home = Home()
        try:
            # Any "--console", wherever and in any case, still selects the console tool.
            status, out, err = home.run(["get", "--CONSOLE"])
            self.assertEqual((status, err), (1, "--CONSOLE is not recognized\n"))
            self.assertIn("QUORVEL", out)
            status, out, _ = home.run(["list", "--console", "-t", "-w", "1"])
            self.assertEqual(status, 0)
            self.assertIn("QUORVEL", out)
            # No arguments: the desktop, which finds no display here.
            status, out, err = home.run([])
            self.assertEqual(status, 1)
            self.assertIn("graphical display", out + err)
            self.assertNotIn("QUORVEL", out)
        finally:
            home.remove()


#=========================================================================================
class Listing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.home.load(WORK, ODD, EMPTY, ("c4a062ad7", "work", "", [("second.example", "dan", 30, 3, [])]))

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()

    def test_groups(self):
        expected = "".join(f"{t}\t0\n" for t in DEFAULT_GROUPS) + \
            "Work\t4\nTab\\there \"q\" \\\\ été\t1\nEmpty\t0\nwork\t1\n"
        self.assertEqual(self.home.run(["list"]), (0, expected, ""))
        self.assertEqual(self.home.run(["list", "-q"]), (0, expected, ""))

    def test_groups_as_json(self):
        expected = ("[\n" + "".join(f'  {{"title": "{t}", "credentials": 0}},\n' for t in DEFAULT_GROUPS)
                    + '  {"title": "Work", "credentials": 4},\n'
                    + '  {"title": "Tab\\there \\"q\\" \\\\ été", "credentials": 1},\n'
                    + '  {"title": "Empty", "credentials": 0},\n'
                    + '  {"title": "work", "credentials": 1}\n]\n')
        self.assertEqual(self.home.run(["list", "--json"]), (0, expected, ""))

    def test_credentials_of_every_group_of_the_title(self):
        expected = ("example.com\tme\t1\t16\t\n"
                    "Custom.example\talice\t2\t20\t2020-02-02\n"
                    "shared.example\tbob\t1\t12\t2019-01-01\n"
                    "shared.example\tcarol\t1\t12\t\n"
                    "second.example\tdan\t3\t30\t\n")
        for title in ("Work", "WORK", "work"):
            with self.subTest(title=title):
                self.assertEqual(self.home.run(["list", title]), (0, expected, ""))

    def test_escaped_fields(self):
        self.assertEqual(self.home.run(["list", 'tab\tHERE "q" \\ été']),
                         (0, "tab\\thost\tnew\\nline\t3\t8\t2021-07-07\n", ""))
        self.assertEqual(self.home.run(["list", 'Tab\there "q" \\ été', "--json"]),
                         (0, '[\n  {"host": "tab\\thost", "account": "new\\nline", "complexity": 3, "length": 8, '
                             '"renewal": "2021-07-07"}\n]\n', ""))

    def test_empty_and_missing_groups(self):
        self.assertEqual(self.home.run(["list", "Empty"]), (0, "", ""))
        self.assertEqual(self.home.run(["list", "Empty", "--json"]), (0, "[]\n", ""))
        self.assertEqual(self.home.run(["list", "Nowhere"]),
                         (1, "", 'quorvel list: no group is titled "Nowhere" (see quorvel list)\n'))

    def test_credentials_of_a_deleted_group_are_not_listed(self):
        home = Home()
        try:
            home.load(("", "Gone", "", [("gone.example", "x", 16, 1, [])]))
            home.rows("DELETE FROM CGROUP WHERE TITLE = 'Gone'")
            self.assertEqual(home.run(["list", "Gone"])[0], 1)
            status, _, err = home.run(["get", "gone.example", "--key-fd", "0"], b"key\n")
            self.assertEqual((status, err), (1, 'quorvel get: no stored credential has the host "gone.example"\n'))
        finally:
            home.remove()


#=========================================================================================
class Passwords(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.home.load(WORK, ODD)

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()

    def get(self, args, key=b"key\n", timeout=600):
        return self.home.run(["get"] + args + ["--key-fd", "0"], key, timeout=timeout)

    def test_the_console_example_and_the_reference_agree(self):
        self.assertEqual(console_rows("example.com", "me", "", 1, 16), EXAMPLE_PASSWORDS)
        self.assertEqual(self.get(["example.com"]),
                         (0, listing(EXAMPLE_PASSWORDS), "example.com (me): complexity 1, length 16, renewal date none\n"))

    def test_same_passwords_as_the_console_for_stored_inputs(self):
        cases = [
            # host as typed, options, console inputs (host, account, date, complexity, length)
            ("EXAMPLE.COM", [], ("example.com", "me", "", 1, 16)),
            ("custom.example", [], ("Custom.example", "alice", "2020-02-02", 2, 20)),
            ("Custom.example", ["-r", "2016-05-01"], ("Custom.example", "alice", "2016-05-01", 2, 20)),
            ("shared.example", ["-a", "BOB"], ("shared.example", "bob", "2019-01-01", 1, 12)),
        ]
        for host, options, inputs in cases:
            with self.subTest(host=host, options=options):
                expected = reference_rows(*inputs)
                status, out, err = self.get([host] + options + ["-q"])
                self.assertEqual((status, out, err), (0, listing(expected), ""))
        # Nothing is recorded by get.
        self.assertEqual(self.home.history("Custom.example", "alice"), ["2016-05-01", "2020-02-02"])

    def test_one_animal_in_any_case(self):
        expected = dict(reference_rows("Custom.example", "alice", "2020-02-02", 2, 20))
        for name, animal in (("lion", "Lion"), ("ZEBRA", "Zebra"), ("Ape", "Ape")):
            with self.subTest(name=name):
                self.assertEqual(self.get(["custom.example", "--animal", name, "-q"]), (0, expected[animal] + "\n", ""))
        self.assertEqual(self.get(["custom.example", "--animal=cat"]),
                         (0, expected["Cat"] + "\n", "Custom.example (alice): complexity 2, length 20, renewal date 2020-02-02\n"))

    def test_key_bytes_are_the_desktops(self):
        # The key is the line's bytes: UTF-8 kept, CR LF or LF ending it, end of input too.
        expected = listing(reference_rows("example.com", "me", "", 1, 16, key="schlüssel"))
        for key in ("schlüssel\n".encode(), "schlüssel\r\n".encode(), "schlüssel".encode(), "schlüssel\nrest\n".encode()):
            with self.subTest(key=key):
                self.assertEqual(self.get(["example.com", "-q"], key), (0, expected, ""))
        self.assertNotEqual(self.get(["example.com", "-q"], b"schl\n")[1], expected)

    def test_an_empty_key_line_is_a_key_but_no_line_is_an_error(self):
        expected = listing(reference_rows("example.com", "me", "", 1, 16, key=""))
        self.assertEqual(self.get(["example.com", "-q"], b"\n"), (0, expected, ""))
        self.assertEqual(self.get(["example.com", "-q"], b""),
                         (1, "", "quorvel get: file descriptor 0 ended before a master key was read\n"))

    def test_keys_beyond_1024_bytes_are_refused(self):
        # Up to the limit as before, the last byte counting.
        status, at_limit, _ = self.get(["example.com", "-q"], b"k" * 1024 + b"\n")
        self.assertEqual(status, 0)
        self.assertNotEqual(at_limit, self.get(["example.com", "-q"], b"k" * 1023 + b"K\n")[1])
        refused = (1, "", "quorvel get: the master key is longer than 1024 bytes (file descriptor 0)\n")
        # Counted in bytes; 8 MiB, once minutes of derivation, are refused at once.
        for key in (b"k" * 1025 + b"\n", "\u00e9".encode() * 513 + b"\n", b"k" * (8 << 20)):
            with self.subTest(length=len(key)):
                self.assertEqual(self.get(["example.com", "-q"], key, timeout=120), refused)

    def test_key_from_a_pipe_reads_one_line_only(self):
        read_end, write_end = os.pipe()
        os.write(write_end, b"key\nthe rest stays\n")
        os.close(write_end)
        try:
            status, out, err = self.home.run(["get", "example.com", "--key-fd", str(read_end), "--animal", "Wolf", "-q"],
                                             pass_fds=(read_end,))
            self.assertEqual((status, out, err), (0, "@REmu+uNCwm,rGL9\n", ""))
            self.assertEqual(os.read(read_end, 100), b"the rest stays\n")
        finally:
            os.close(read_end)

    def test_lengths_the_core_cannot_make(self):
        home = Home()
        try:
            home.load(("", "G", "", [("long.example", "x", 65, 1, []), ("zero.example", "x", 0, 1, [])]))
            self.assertEqual(home.run(["get", "long.example", "--key-fd", "0"], b"key\n"),
                             (1, "", "quorvel get: passwords longer than 64 characters cannot be generated; "
                                     "long.example (x) has the length 65\n"))
            # Length 0 gives empty passwords, as the desktop copies an empty text.
            self.assertEqual(home.run(["get", "zero.example", "--key-fd", "0", "-q"], b"key\n"),
                             (0, listing([(a, "") for a, _ in EXAMPLE_PASSWORDS]), ""))
        finally:
            home.remove()

    def test_the_key_and_passwords_reach_only_standard_output(self):
        key = "a very particular master key"
        status, out, err = self.get(["custom.example"], (key + "\n").encode())
        self.assertEqual(status, 0)
        passwords = [line.split("\t")[1] for line in out.splitlines()]
        self.assertNotIn(key, err)
        for password in passwords:
            self.assertNotIn(password, err)
        for folder, _, files in os.walk(self.home.path):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                self.assertNotIn(key.encode(), data, name)
                for password in passwords:
                    self.assertNotIn(password.encode(), data, name)
        self.assertFalse(os.path.exists(settings_path(self.home.path)))


#=========================================================================================
class Lookup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.home.load(WORK, ("", "Private", "", [("shared.example", "bob", 12, 1, ["2018-08-08"]),
                                                 ("case.example", "Me", 16, 1, []),
                                                 ("case.example", "me", 16, 1, [])]))

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()

    def get(self, args):
        return self.home.run(["get"] + args + ["--key-fd", "0", "--animal", "Ape", "-q"], b"key\n")

    def test_missing_and_ambiguous_matches_list_the_candidates(self):
        cases = [
            (["nowhere.example"], 'quorvel get: no stored credential has the host "nowhere.example"\n'),
            (["example"], 'quorvel get: no stored credential has the host "example"; similar ones:\n'
                          "  example.com\tme\tWork\n  Custom.example\talice\tWork\n"
                          "  shared.example\tbob\tWork\n  shared.example\tcarol\tWork\n"
                          "  shared.example\tbob\tPrivate\n  case.example\tMe\tPrivate\n  case.example\tme\tPrivate\n"),
            (["example.com", "-g", "Private"], 'quorvel get: no stored credential has the host "example.com" in group "Private"\n'),
            (["example.com", "-g", "None"], 'quorvel get: no group is titled "None" (see quorvel list)\n'),
            (["shared.example"], 'quorvel get: 3 credentials have the host "shared.example"; name one with -a ACCOUNT or -g GROUP:\n'
                                 "  shared.example\tbob\tWork\n  shared.example\tcarol\tWork\n  shared.example\tbob\tPrivate\n"),
            (["shared.example", "-a", "bob"], 'quorvel get: 2 credentials have the host "shared.example" and the account "bob";'
                                              " name one with -a ACCOUNT or -g GROUP:\n"
                                              "  shared.example\tbob\tWork\n  shared.example\tbob\tPrivate\n"),
            (["shared.example", "-a", "dave"], 'quorvel get: no credential of host "shared.example" has the account "dave";'
                                               " the host's credentials:\n"
                                               "  shared.example\tbob\tWork\n  shared.example\tcarol\tWork\n  shared.example\tbob\tPrivate\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertEqual(self.get(args), (1, "", err))

    def test_narrowing_finds_one(self):
        def ape(*inputs):
            return dict(reference_rows(*inputs))["Ape"] + "\n"
        cases = [
            (["shared.example", "-a", "carol"], ("shared.example", "carol", "", 1, 12)),
            (["SHARED.example", "-a", "bob", "-g", "private"], ("shared.example", "bob", "2018-08-08", 1, 12)),
            (["shared.example", "--account=bob", "--group", "Work"], ("shared.example", "bob", "2019-01-01", 1, 12)),
            # Two accounts that differ in case only: the exact spelling picks one.
            (["case.example", "-a", "me"], ("case.example", "me", "", 1, 16)),
            (["case.example", "-a", "Me"], ("case.example", "Me", "", 1, 16)),
        ]
        for args, inputs in cases:
            with self.subTest(args=args):
                self.assertEqual(self.get(args), (0, ape(*inputs), ""))
        self.assertEqual(self.get(["case.example", "-a", "ME"])[0], 1)

    def test_copies_of_one_credential_count_as_one(self):
        home = Home()
        try:
            group = ("", "Twice", "", [("copy.example", "me", 16, 1, ["2022-02-02"])])
            home.load(group)
            home.load(group)
            expected = dict(reference_rows("copy.example", "me", "2022-02-02", 1, 16))["Fox"] + "\n"
            self.assertEqual(home.run(["get", "copy.example", "--key-fd", "0", "--animal", "fox", "-q"], b"key\n"),
                             (0, expected, ""))
            # renew keeps them copies: both get the date.
            status, _, _ = home.run(["renew", "copy.example", "-r", "2023-03-03", "--key-fd", "0", "-q"], b"key\n")
            self.assertEqual(status, 0)
            self.assertEqual(home.rows("SELECT CID, RDATE FROM RENEWAL_HISTORY ORDER BY RDHID"),
                             [(1, "2022-02-02"), (2, "2022-02-02"), (1, "2023-03-03"), (2, "2023-03-03")])
            self.assertEqual(home.run(["get", "copy.example", "--key-fd", "0", "-q"], b"key\n")[0], 0)
        finally:
            home.remove()


#=========================================================================================
class Renewal(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.home.load(WORK)

    def tearDown(self):
        self.home.remove()

    def run_key(self, args):
        return self.home.run(args + ["--key-fd", "0"], b"key\n")

    def test_renew_then_get_gives_the_new_dates_passwords(self):
        expected = listing(reference_rows("Custom.example", "alice", "2024-03-03", 2, 20))
        self.assertEqual(self.run_key(["renew", "custom.example", "-r", "2024-03-03"]),
                         (0, expected, "Custom.example (alice): complexity 2, length 20, renewal date 2024-03-03\n"
                                       "Recorded 2024-03-03 as the newest renewal date of Custom.example (alice).\n"))
        self.assertEqual(self.home.history("Custom.example", "alice"), ["2016-05-01", "2020-02-02", "2024-03-03"])
        self.assertEqual(self.run_key(["get", "custom.example", "-q"]), (0, expected, ""))
        self.assertEqual(self.home.run(["list", "Work"])[1].splitlines()[1], "Custom.example\talice\t2\t20\t2024-03-03")

    def test_renew_records_today_as_the_desktop_writes_it(self):
        expected = dict(reference_rows("example.com", "me", TODAY, 1, 16))["Dog"] + "\n"
        renew = ["renew", "example.com", "--animal", "dog", "-q", "--key-fd", "0"]
        self.assertEqual(self.home.run(renew, b"key\n", today=TODAY), (0, expected, ""))
        self.assertEqual(self.home.history("example.com", "me"), [TODAY])
        # The same day again: one row only.
        self.assertEqual(self.home.run(renew, b"key\n", today=TODAY), (0, expected, ""))
        self.assertEqual(self.home.history("example.com", "me"), [TODAY])

    def test_a_known_date_is_not_recorded_again(self):
        expected = listing(reference_rows("Custom.example", "alice", "2016-05-01", 2, 20))
        self.assertEqual(self.run_key(["renew", "custom.example", "-r", "2016-05-01"]),
                         (0, expected, "Custom.example (alice): complexity 2, length 20, renewal date 2016-05-01\n"
                                       "2016-05-01 is already in the renewal history of Custom.example (alice).\n"))
        self.assertEqual(self.home.history("Custom.example", "alice"), ["2016-05-01", "2020-02-02"])

    def test_an_empty_date_records_nothing_and_derives_without_a_date(self):
        self.assertEqual(self.run_key(["renew", "custom.example", "-r", "", "-q"]),
                         (0, listing(reference_rows("Custom.example", "alice", "", 2, 20)), ""))
        self.assertEqual(self.home.history("Custom.example", "alice"), ["2016-05-01", "2020-02-02"])

    def test_nothing_is_recorded_without_a_key_or_a_credential(self):
        before = self.home.dump()
        self.assertEqual(self.home.run(["renew", "example.com", "-r", "2030-01-01", "--key-fd", "0"], b"")[0], 1)
        self.assertEqual(self.home.run(["renew", "example.com", "-r", "2030-01-01", "--key-fd", "0"],
                                       b"k" * 1025 + b"\n")[0], 1)
        self.assertEqual(self.home.run(["renew", "example.com", "-r", "2030-01-01"])[0], 2)
        self.assertEqual(self.run_key(["renew", "shared.example", "-r", "2030-01-01"])[0], 1)
        self.assertEqual(self.home.dump(), before)


#=========================================================================================
class TypedDates(unittest.TestCase):
    """A renewal date is text to the derivation: only one way of writing a day is taken."""

    def setUp(self):
        self.home = Home()
        self.home.load(WORK)

    def tearDown(self):
        self.home.remove()

    def run_key(self, args):
        return self.home.run(args + ["--key-fd", "0"], b"key\n")

    def test_texts_that_are_no_calendar_date_are_refused_and_nothing_is_stored(self):
        before = self.home.dump()
        for command in ("get", "renew"):
            for typed in ("notadate", "2031-02-30", "2023-02-29", "2024-6-1", "2024-06-1", "01.06.2024",
                          "2024/06/01", "2024-06-01 12:00", "2024-13-01", "0000-01-01"):
                with self.subTest(command=command, typed=typed):
                    self.assertEqual(self.run_key([command, "custom.example", "-r", typed]),
                                     (2, "", f'quorvel {command}: "{typed}" is not a date written YYYY-MM-DD '
                                             "(for example 2024-06-01); nothing was done\n"))
        self.assertEqual(self.home.dump(), before)

    def test_blanks_around_a_date_are_trimmed(self):
        expected = listing(console_rows("Custom.example", "alice", "2024-06-01", 2, 20))
        for typed in ("2024-06-01", " 2024-06-01", "2024-06-01\t", "  2024-06-01  "):
            with self.subTest(typed=typed):
                self.assertEqual(self.run_key(["get", "custom.example", "-r", typed, "-q"]), (0, expected, ""))
        self.assertEqual(self.run_key(["renew", "custom.example", "-r", " 2024-02-29 "])[2],
                         "Custom.example (alice): complexity 2, length 20, renewal date 2024-02-29\n"
                         "Recorded 2024-02-29 as the newest renewal date of Custom.example (alice).\n")
        self.assertEqual(self.home.history("Custom.example", "alice"), ["2016-05-01", "2020-02-02", "2024-02-29"])

    def test_a_date_stored_in_another_form_stays_usable(self):
        # What an older file or another program left: used as it is, never rewritten.
        cid = self.home.rows("SELECT CID FROM CREDENTIAL WHERE HOST = 'example.com'")[0][0]
        self.home.rows("INSERT INTO RENEWAL_HISTORY (CID, RDATE) VALUES (?, '2024-6-1')", (cid,))
        expected = listing(console_rows("example.com", "me", "2024-6-1", 1, 16))
        self.assertEqual(self.run_key(["get", "example.com", "-q"]), (0, expected, ""))
        self.assertEqual(self.home.run(["list", "Work"])[1].splitlines()[0], "example.com\tme\t1\t16\t2024-6-1")
        # A typed date is still held to the one form.
        self.assertEqual(self.run_key(["renew", "example.com", "-r", "2024-6-1"])[0], 2)
        self.assertEqual(self.home.history("example.com", "me"), ["2024-6-1"])


#=========================================================================================
class HostSpellings(unittest.TestCase):
    """Hosts that differ in letter case are different credentials: none is picked silently."""

    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.home.load(("", "Mine", "", [("example.com", "me", 16, 1, []), ("EXAMPLE.com", "other", 16, 1, []),
                                        ("www.bank.example", "me", 16, 1, []),
                                        ("mail.example.org", "me", 16, 1, [])]))

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()

    def run_key(self, args):
        return self.home.run(args + ["--key-fd", "0", "--animal", "Ape", "-q"], b"key\n")

    def test_every_spelling_lists_both_and_fails(self):
        before = self.home.dump()
        for command in ("get", "renew"):
            for host in ("example.com", "EXAMPLE.com", "Example.COM"):
                with self.subTest(command=command, host=host):
                    self.assertEqual(self.run_key([command, host]),
                                     (1, "", f'quorvel {command}: 2 credentials have the host "{host}"; '
                                             "name one with -a ACCOUNT or -g GROUP:\n"
                                             "  example.com\tme\tMine\n  EXAMPLE.com\tother\tMine\n"))
        self.assertEqual(self.home.dump(), before)

    def test_the_account_leaves_one(self):
        cases = [
            (["example.com", "-a", "me"], ("example.com", "me", "", 1, 16)),
            (["example.com", "-a", "OTHER"], ("EXAMPLE.com", "other", "", 1, 16)),
            (["EXAMPLE.COM", "-a", "Me", "-g", "mine"], ("example.com", "me", "", 1, 16)),
        ]
        for args, inputs in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_key(["get"] + args), (0, dict(console_rows(*inputs))["Ape"] + "\n", ""))

    def test_one_account_on_both_spellings_stays_ambiguous(self):
        home = Home()
        try:
            home.load(("", "G", "", [("example.com", "me", 16, 1, []), ("Example.com", "me", 16, 1, [])]))
            self.assertEqual(home.run(["get", "example.com", "-a", "me", "--key-fd", "0"], b"key\n"),
                             (1, "", 'quorvel get: 2 credentials have the host "example.com" and the account "me"; '
                                     "name one with -a ACCOUNT or -g GROUP:\n"
                                     "  example.com\tme\tG\n  Example.com\tme\tG\n"))
        finally:
            home.remove()

    def test_a_host_that_matches_nothing_lists_the_close_ones(self):
        both = "  example.com\tme\tMine\n  EXAMPLE.com\tother\tMine\n"
        cases = [
            ("exmaple.com", both),                                     # two letters swapped
            ("example.co", both),                                      # one left out
            ("www.example.com", both),                                 # the stored host inside the typed one
            ("bank.example", "  www.bank.example\tme\tMine\n"),        # the typed host inside a stored one
            ("mail.exampel.org", "  mail.example.org\tme\tMine\n"),
        ]
        for host, candidates in cases:
            with self.subTest(host=host):
                self.assertEqual(self.run_key(["get", host]),
                                 (1, "", f'quorvel get: no stored credential has the host "{host}"; similar ones:\n'
                                         + candidates))
        self.assertEqual(self.run_key(["get", "nowhere.test"]),
                         (1, "", 'quorvel get: no stored credential has the host "nowhere.test"\n'))


#=========================================================================================
class Version(unittest.TestCase):
    def test_version(self):
        version = os.environ.get("QUORVEL_EXPECTED_VERSION")
        if not version:
            # The one place the version is written down.
            with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "shell",
                                   "Application.h"), encoding="utf-8") as f:
                version = re.search(r'getApplicationVersion\(\) override \{ return "([0-9.]+)"', f.read()).group(1)
        home = Home()
        try:
            self.assertEqual(home.run(["--version"]), (0, f"quorvel {version}\n", ""))
            self.assertEqual(home.run(["-q", "--version"]), (0, f"quorvel {version}\n", ""))
            self.assertEqual(home.run(["--version", "x"]),
                             (2, "", 'quorvel: unexpected argument "x" (see quorvel --help)\n'))
            # The console tool keeps its own version line.
            status, out, _ = home.run(["--console", "--version"])
            self.assertEqual(status, 0)
            self.assertTrue(out.endswith("1.0.0 beta\n"), out)
            self.assertEqual(os.listdir(home.path), [])
        finally:
            home.remove()


#=========================================================================================
class TerminalPrompt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.home.load(WORK)
        cls.expected = listing(EXAMPLE_PASSWORDS)

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()

    def setUp(self):
        if os.path.exists(settings_path(self.home.path)):
            os.remove(settings_path(self.home.path))

    def test_asked_twice_on_the_terminal_with_nothing_echoed(self):
        t = Terminal(self.home, ["get", "example.com", "-q"])
        self.assertTrue(t.read_until("Master key for example.com (me): "))
        t.type("key\n")
        self.assertTrue(t.read_until("Master key (again): "))
        t.type("key\n")
        status, out, err, screen, echo_on = t.finish()
        self.assertEqual((status, out, err), (0, self.expected, ""))
        self.assertEqual(screen, "Master key for example.com (me): \r\nMaster key (again): \r\n")
        self.assertTrue(echo_on, "the terminal's echo is back on")
        # Reading the desktop's setting leaves no settings file behind.
        self.assertFalse(os.path.exists(settings_path(self.home.path)))

    def test_entries_that_differ_are_asked_again(self):
        t = Terminal(self.home, ["get", "example.com"])
        for first, second in (("key", "kex"), ("key", "key")):
            self.assertTrue(t.read_until("Master key for example.com (me): "))
            t.seen = b""
            t.type(first + "\n")
            self.assertTrue(t.read_until("Master key (again): "))
            t.type(second + "\n")
        status, out, err, screen, _ = t.finish()
        self.assertEqual((status, out), (0, self.expected))
        self.assertEqual(err, "example.com (me): complexity 1, length 16, renewal date none\n")
        self.assertNotIn("key", screen.replace("Master key", ""))

    def test_three_mismatches_give_up(self):
        t = Terminal(self.home, ["renew", "example.com", "-r", "2031-01-01"])
        for _ in range(3):
            self.assertTrue(t.read_until("Master key for example.com (me): "))
            t.seen = b""
            t.type("one\n")
            self.assertTrue(t.read_until("Master key (again): "))
            t.type("two\n")
        status, out, err, screen, echo_on = t.finish()
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.endswith("quorvel renew: the two entries of the master key differed 3 times\n"), err)
        # The line end after the first entry, the second prompt and its line end.
        self.assertEqual(screen, "\r\nMaster key (again): \r\n")
        self.assertTrue(echo_on)
        self.assertEqual(self.home.history("example.com", "me"), [])

    def test_the_line_can_be_edited(self):
        t = Terminal(self.home, ["get", "example.com", "--once", "-q"])
        self.assertTrue(t.read_until("Master key for example.com (me): "))
        erase = termios.tcgetattr(t.slave)[6][termios.VERASE]
        t.type("kez" + erase.decode() + "y\n")
        status, out, _, screen, _ = t.finish()
        self.assertEqual((status, out), (0, self.expected))
        self.assertEqual(screen, "Master key for example.com (me): \r\n")

    def test_asked_once_with_the_desktops_setting_or_once(self):
        for args, setting in ((["--once"], None), ([], "1")):
            with self.subTest(args=args, setting=setting):
                if setting:
                    os.makedirs(os.path.dirname(settings_path(self.home.path)), exist_ok=True)
                    write_settings(self.home.path, {"generate.ask.password.once": setting})
                t = Terminal(self.home, ["get", "example.com", "-q"] + args)
                self.assertTrue(t.read_until("Master key for example.com (me): "))
                t.type("key\n")
                status, out, _, screen, _ = t.finish()
                self.assertEqual((status, out, screen), (0, self.expected, "Master key for example.com (me): \r\n"))

    def test_a_key_beyond_1024_bytes_is_refused_and_its_rest_read_away(self):
        for typed in ("k" * 1025, "k" * 3000):
            with self.subTest(length=len(typed)):
                t = Terminal(self.home, ["renew", "example.com", "-r", "2032-02-02", "--once"])
                self.assertTrue(t.read_until("Master key for example.com (me): "))
                t.seen = b""
                t.type(typed + "\n")
                t.proc.wait(timeout=60)
                # Nothing of the line is left waiting for the next reader of the terminal (a shell).
                waiting = fcntl.ioctl(t.slave, termios.FIONREAD, b"\0\0\0\0")
                status, out, err, screen, echo_on = t.finish()
                self.assertEqual((status, out), (1, ""))
                self.assertTrue(err.endswith("quorvel renew: the master key is longer than 1024 bytes\n"), err)
                self.assertEqual(int.from_bytes(waiting, sys.byteorder), 0)
                self.assertEqual(screen, "\r\n")
                self.assertTrue(echo_on)
                self.assertEqual(self.home.history("example.com", "me"), [])

    def test_end_of_input_at_the_terminal(self):
        t = Terminal(self.home, ["get", "example.com"])
        self.assertTrue(t.read_until("Master key for example.com (me): "))
        t.type("\x04")
        status, out, err, _, echo_on = t.finish()
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.endswith("quorvel get: the terminal's input ended before a master key was typed\n"), err)
        self.assertTrue(echo_on)

    def test_progress_line_only_on_a_terminal_and_gone_before_the_result(self):
        expected = reference_rows("Custom.example", "alice", "2020-02-02", 2, 20)
        read_end, write_end = os.pipe()
        os.write(write_end, b"key\n")
        os.close(write_end)
        t = Terminal(self.home, ["get", "custom.example", "--key-fd", str(read_end)], stderr_on_terminal=True,
                     pass_fds=(read_end,))
        os.close(read_end)
        status, out, err, screen, _ = t.finish()
        self.assertEqual((status, out, err), (0, listing(expected), ""))
        note = "Custom.example (alice): complexity 2, length 20, renewal date 2020-02-02\r\n"
        self.assertTrue(screen.startswith(note), screen)
        progress = screen[len(note):]
        match = re.fullmatch(r"((?:\rGenerating passwords\.\.\.(?: \d+ s)?)+)\r( +)\r", progress)
        self.assertIsNotNone(match, repr(progress))
        last = match.group(1).split("\r")[-1]
        self.assertEqual(len(match.group(2)), len(last))

        # -q: nothing at all on the terminal.
        read_end, write_end = os.pipe()
        os.write(write_end, b"key\n")
        os.close(write_end)
        t = Terminal(self.home, ["get", "custom.example", "--key-fd", str(read_end), "-q"], stderr_on_terminal=True,
                     pass_fds=(read_end,))
        os.close(read_end)
        status, out, _, screen, _ = t.finish()
        self.assertEqual((status, out, screen), (0, listing(expected), ""))


#=========================================================================================
class PrivateFiles(unittest.TestCase):
    """What the command line creates first is the user's alone, whatever the umask."""

    def test_database_and_exports_made_here_are_the_users_alone(self):
        home = Home()
        old = os.umask(0)
        try:
            mode = lambda path: stat.S_IMODE(os.lstat(path).st_mode)
            self.assertEqual(home.run(["list"])[0], 0)
            self.assertEqual(mode(home.db), 0o600)
            self.assertEqual(mode(os.path.dirname(home.db)), 0o700)

            backup = os.path.join(home.path, "backup.quorvel_export")
            with open(backup, "w") as earlier:
                earlier.write("an earlier export")
            os.chmod(backup, 0o644)
            self.assertEqual(home.run(["export", backup, "-q"]), (0, "", ""))
            self.assertEqual(mode(backup), 0o600)
            self.assertEqual(sorted(os.listdir(home.path)), [".config", "backup.quorvel_export"])

            # A store an older version left open is closed to others when next used.
            os.chmod(os.path.dirname(home.db), 0o755)
            os.chmod(home.db, 0o644)
            self.assertEqual(home.run(["list"])[0], 0)
            self.assertEqual((mode(home.db), mode(os.path.dirname(home.db))), (0o600, 0o700))
        finally:
            os.umask(old)
            home.remove()


class Backups(unittest.TestCase):
    def test_export_then_import_in_another_home_gives_an_equal_store(self):
        first, second = Home(schema_only=True), Home(schema_only=True)
        try:
            first.load(WORK, ODD, EMPTY)
            self.assertEqual(first.run(["renew", "example.com", "-r", "2025-05-05", "--key-fd", "0", "-q"], b"key\n")[0], 0)
            backup = os.path.join(first.path, "backup")
            status, out, err = first.run(["export", backup])
            self.assertEqual((status, out, err),
                             (0, f"Exported 3 groups, 5 credentials and 5 renewal dates to {backup}.quorvel_export\n", ""))
            status, out, err = second.run(["import", backup + ".quorvel_export"])
            self.assertEqual((status, out, err),
                             (0, f"Imported 3 groups, 5 credentials and 5 renewal dates from {backup}.quorvel_export\n", ""))
            self.assertEqual(second.content(), first.content())
            self.assertEqual(len(first.content()["history"]), 5)
            # The second store exports the very same bytes.
            again = os.path.join(second.path, "again.quorvel_export")
            self.assertEqual(second.run(["export", again, "-q"]), (0, "", ""))
            with open(backup + ".quorvel_export", "rb") as a, open(again, "rb") as b:
                self.assertEqual(a.read(), b.read())
        finally:
            first.remove()
            second.remove()

    def test_import_merge_adds_only_what_is_missing_and_says_so(self):
        home = Home(schema_only=True)
        try:
            home.load(WORK, EMPTY)
            work = (WORK[0], WORK[1], WORK[2], [
                ("example.com", "me", 16, 1, []),
                ("Custom.example", "alice", 20, 2, ["2016-05-01", "2020-02-02", "2021-01-01"]),
                ("shared.example", "bob", 12, 1, ["2019-01-01"]),
                ("shared.example", "carol", 12, 1, []),
                ("shared.example", "carol", 16, 1, ["2022-02-02"]),
            ])
            path = write_export(os.path.join(home.path, "other.quorvel_export"), [work, ODD])
            # Added: ODD, the carol of another length, ODD's credential; three dates. Present:
            # Work, its four credentials and their three dates.
            self.assertEqual(home.run(["import", "--merge", path]),
                             (0, "1 group, 2 credentials and 3 renewal dates added; 8 already present\n", ""))
            merged = home.content()
            self.assertEqual([g[2] for g in merged["groups"]], ["Work", "Empty", 'Tab\there "q" \\ été'])
            self.assertEqual(len(merged["credentials"]), 6)
            self.assertEqual(home.history("Custom.example", "alice"), ["2016-05-01", "2020-02-02", "2021-01-01"])
            # Again: nothing added, everything counted as present; -q prints nothing.
            self.assertEqual(home.run(["import", path, "--merge"]),
                             (0, "0 groups, 0 credentials and 0 renewal dates added; 14 already present\n", ""))
            self.assertEqual(home.run(["import", "--merge", path, "-q"]), (0, "", ""))
            self.assertEqual(home.content(), merged)
            # A file the import refuses is refused by the merge, with its reason, and changes nothing.
            bad = os.path.join(home.path, "bad.quorvel_export")
            with open(bad, "wb") as f:
                f.write(zlib.compress(b"no xml here"))
            status, out, err = home.run(["import", "--merge", bad])
            self.assertEqual((status, out), (1, ""))
            self.assertTrue(err.startswith("quorvel import: Nothing was merged: the file is not XML ("), err)
            self.assertEqual(home.content(), merged)
            # Plain import still adds the whole file again.
            self.assertEqual(home.run(["import", path, "-q"]), (0, "", ""))
            self.assertEqual(len(home.content()["groups"]), 5)
        finally:
            home.remove()

    def test_export_writes_the_desktops_format(self):
        home = Home(schema_only=True)
        try:
            home.load(WORK, EMPTY, ("c4a062ad7", 'Long & "odd"', "line one\nété", [
                ("a-rather-long-host-name.example.org", "someone@example.org", 16, 1, []),
                ("short.example", "me", 20, 2, ["2016-05-01", "2016-09-01"])]))
            path = os.path.join(home.path, "long.quorvel_export")
            self.assertEqual(home.run(["export", "long.quorvel_export", "--group", 'long & "ODD"', "-q"]), (0, "", ""))
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual(data[:2], b"\x78\xda")  # zlib, best compression
            self.assertEqual(zlib.decompress(data).decode("utf-8"), (
                '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n'
                "<quorvel-xml>\r\n"
                '  <group ICON_ID="c4a062ad7" TITLE="Long &amp; &quot;odd&quot;" NOTES="line one&#10;&#233;t&#233;">\r\n'
                '    <credential HOST="a-rather-long-host-name.example.org" ACCOUNT="someone@example.org"\r\n'
                # indented to just after "<credential", then the attribute with its blank
                '                PLENGTH="16" COMPLEXITY="1"/>\r\n'
                '    <credential HOST="short.example" ACCOUNT="me" PLENGTH="20" COMPLEXITY="2">\r\n'
                '      <renewal DATE="2016-05-01"/>\r\n'
                '      <renewal DATE="2016-09-01"/>\r\n'
                "    </credential>\r\n"
                "  </group>\r\n"
                "</quorvel-xml>\r\n"))
            # The name rule: the extension is added unless the name ends with it exactly.
            self.assertEqual(home.run(["export", "b.QUORVEL_EXPORT", "--group", "Empty"]),
                             (0, f"Exported 1 group, 0 credentials and 0 renewal dates to "
                                 f"{home.path}/b.QUORVEL_EXPORT.quorvel_export\n", ""))
            self.assertEqual(home.run(["export", "x", "--group", "Nope"]),
                             (1, "", 'quorvel export: no group is titled "Nope"; nothing was written\n'))
            self.assertFalse(os.path.exists(os.path.join(home.path, "x.quorvel_export")))
            self.assertEqual(home.run(["export", "no/such/folder/x"]),
                             (1, "", f'quorvel export: "{home.path}/no/such/folder/x.quorvel_export" could not be written\n'))
        finally:
            home.remove()

    def test_bad_files_are_refused_as_the_desktop_refuses_them(self):
        home = Home()
        try:
            home.load(WORK)
            before = home.dump()
            folder = home.path

            def raw(name, data):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
                return name

            good = zlib.compress(export_text([WORK]), 9)
            os.mkdir(os.path.join(folder, "a-folder"))
            cases = [
                ("missing.quorvel_export",
                 f'the file "{folder}/missing.quorvel_export" cannot be opened (No such file or directory)'),
                ("a-folder", f'the file "{folder}/a-folder" cannot be opened (it is a folder)'),
                (raw("empty", b""), "the file is not a complete zlib stream"),
                (raw("plain.xml", export_text([WORK])), "the file is not a complete zlib stream"),
                (raw("cut", good[:-5]), "the file is not a complete zlib stream"),
                (raw("trailing", good + b"junk"), "the file holds data after its zlib stream"),
                (raw("nothing", zlib.compress(b"")), "the file is empty"),
                (raw("latin1", zlib.compress('<quorvel-xml><group TITLE="\xe9"/></quorvel-xml>'.encode("latin-1"))),
                 "the file is not UTF-8 text"),
                (raw("doctype", zlib.compress(b'<!DOCTYPE x [<!ENTITY a "b">]><quorvel-xml/>')),
                 "the file declares a document type"),
                (raw("deep", zlib.compress(b"<a>" * 40 + b"</a>" * 40)), "the file's elements are nested too deeply"),
            ]
            for name, reason in cases:
                with self.subTest(name=name):
                    self.assertEqual(home.run(["import", name]),
                                     (1, "", f"quorvel import: Nothing was imported: {reason}.\n"))
            status, out, err = home.run(["import", raw("text", zlib.compress(b"no xml here"))])
            self.assertEqual((status, out), (1, ""))
            self.assertTrue(err.startswith("quorvel import: Nothing was imported: the file is not XML ("), err)
            for name, document in (("no-groups", b"<quorvel-xml/>"), ("other", b"<quorvel-xml><item/></quorvel-xml>")):
                with self.subTest(name=name):
                    self.assertEqual(home.run(["import", raw(name, zlib.compress(document))]),
                                     (1, "", "quorvel import: Nothing was imported: the file holds no group.\n"))
            self.assertEqual(home.dump(), before)
            # Another root name is read as the desktop reads it.
            self.assertEqual(home.run(["import", raw("root", zlib.compress(b'<backup><group TITLE="R"/></backup>')), "-q"]),
                             (0, "", ""))
            self.assertEqual(home.rows("SELECT TITLE FROM CGROUP ORDER BY GID DESC LIMIT 1"), [("R",)])
        finally:
            home.remove()


#=========================================================================================
class SharedStore(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.home.load(WORK)

    def tearDown(self):
        self.home.remove()

    def start(self, args):
        return subprocess.Popen([QUORVEL] + args + ["--key-fd", "0", "-q"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.home.env,
                                start_new_session=True)

    def test_parallel_renewals_and_imports_lose_nothing(self):
        dates = [f"2030-01-{d:02d}" for d in range(1, 9)]
        path = write_export(os.path.join(self.home.path, "more.quorvel_export"), [EMPTY])
        procs = [self.start(["renew", "example.com", "-r", d]) for d in dates]
        procs += [self.start(["renew", "custom.example", "-r", "2030-12-12"]) for _ in range(4)]
        procs += [subprocess.Popen([QUORVEL, "import", path, "-q"], env=self.home.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(3)]
        for p in procs:
            if p.stdin:
                p.stdin.write(b"key\n")
                p.stdin.close()
                p.stdin = None
        errors = [p.communicate(timeout=300)[1] for p in procs]
        self.assertEqual([(p.returncode, e) for p, e in zip(procs, errors)], [(0, b"")] * len(procs))
        self.assertEqual(sorted(self.home.history("example.com", "me")), dates)
        # The check and the insert are one transaction: one row for a date however many renew it.
        self.assertEqual(self.home.history("Custom.example", "alice"), ["2016-05-01", "2020-02-02", "2030-12-12"])
        self.assertEqual(self.home.rows("SELECT COUNT(*) FROM CGROUP WHERE TITLE = 'Empty'"), [(3,)])
        self.assertEqual(self.home.rows("PRAGMA integrity_check"), [("ok",)])

    def test_a_command_waits_for_another_writers_lock(self):
        writer = sqlite3.connect(self.home.db, isolation_level=None)
        try:
            writer.execute("BEGIN IMMEDIATE")
            writer.execute("INSERT INTO CGROUP (TITLE, ICON_ID) VALUES ('Written meanwhile', '')")
            # Without -q: its first note comes once it has read the credential from the store,
            # and its next step is the write that the lock holds up.
            renew = subprocess.Popen([QUORVEL, "renew", "example.com", "-r", "2040-04-04", "--key-fd", "0",
                                      "--animal", "ape"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=self.home.env, start_new_session=True)
            renew.stdin.write(b"key\n")
            renew.stdin.close()
            renew.stdin = None
            path = write_export(os.path.join(self.home.path, "one.quorvel_export"), [EMPTY])
            imported = subprocess.Popen([QUORVEL, "import", path, "-q"], env=self.home.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            note = read_line(renew.stderr, timeout=60)
            self.assertEqual(note, b"example.com (me): complexity 1, length 16, renewal date 2040-04-04\n")
            self.assertIsNone(renew.poll(), "the renewal waits while the other process holds the lock")
            self.assertEqual(read_line(renew.stderr, timeout=0), b"", "and has recorded nothing")
            writer.execute("COMMIT")
            out, err = renew.communicate(timeout=120)
            self.assertEqual((out, err), (dict(reference_rows("example.com", "me", "2040-04-04", 1, 16))["Ape"].encode()
                                          + b"\n", b"Recorded 2040-04-04 as the newest renewal date of example.com (me).\n"))
            self.assertEqual(imported.communicate(timeout=120)[1], b"")
            self.assertEqual((renew.returncode, imported.returncode), (0, 0))
        finally:
            writer.close()
        self.assertEqual(self.home.history("example.com", "me"), ["2040-04-04"])
        # The import waited too: its group comes after the one of the transaction that held the lock.
        self.assertEqual(self.home.rows("SELECT TITLE FROM CGROUP WHERE GID > 7 ORDER BY GID"),
                         [("Written meanwhile",), ("Empty",)])


if __name__ == "__main__":
    outcome = unittest.main(verbosity=2, exit=False).result
    # A skipped case tested nothing: the run then counts as skipped (77), never as passed.
    sys.exit(1 if not outcome.wasSuccessful() else 77 if outcome.skipped else 0)
