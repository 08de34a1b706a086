#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows program (quorvel.com) under Wine, held against the Linux build of the same
checkout and the independent reference vectors: the self-test, the twenty passwords for every
complexity-1 and -2 vector, where the store and settings live, and the command line's main
paths (list, get, renew, export, import, import --from firefox, sync with a private PostgreSQL
over TCP).
usage: test_windows_program.py WINE_RUN WINEPREFIX DLL_FOLDER QUORVEL_COM LINUX_QUORVEL
   or: test_windows_program.py WINE_RUN WINEPREFIX DLL_FOLDER QUORVEL_COM LINUX_QUORVEL INSTALLER
The second form installs the installer silently, checks what it put where, runs the self-test
and the vectors with the installed program, uninstalls it silently and checks what is left.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN, WINEPREFIX, DLLS, QUORVEL_COM, LINUX_QUORVEL = (os.path.abspath(a) for a in sys.argv[1:6])
INSTALLER = os.path.abspath(sys.argv[6]) if len(sys.argv) > 6 else None
del sys.argv[1:7]

# The command line tests' own export writer and reference store (they read the Linux program
# from the command line).
sys.path.insert(0, os.path.join(HERE, "..", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "app", "window"))
sys.argv.insert(1, LINUX_QUORVEL)
from test_cli import DEFAULT_GROUPS, EXAMPLE_PASSWORDS, WORK, write_export  # noqa: E402
from pgserver import PgServer  # noqa: E402

VECTORS = os.path.join(HERE, "..", "reference", "generation_vectors.tsv")
ANIMALS = ["Ape", "Bat", "Bear", "Whale", "Crow", "Dog", "Duck", "Cat", "Wasp", "Fox", "Gull", "Hyena",
           "Lion", "Panda", "Rat", "Shark", "Spider", "Turtle", "Wolf", "Zebra"]


def windows_user_folder():
    users = os.path.join(WINEPREFIX, "drive_c", "users")
    names = [n for n in os.listdir(users) if n != "Public"] if os.path.isdir(users) else []
    assert len(names) == 1, names
    return os.path.join(users, names[0])


def roaming():
    return os.path.join(windows_user_folder(), "AppData", "Roaming")


def run_windows(args, stdin=b"", timeout=900, program=QUORVEL_COM):
    p = subprocess.run([WINE_RUN, WINEPREFIX, DLLS, program] + args, input=stdin, capture_output=True,
                       timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def run_linux(home, args, stdin=b"", timeout=900):
    env = dict(os.environ, HOME=home, DISPLAY="")
    env.pop("XDG_CONFIG_HOME", None)
    p = subprocess.run([LINUX_QUORVEL] + args, input=stdin, capture_output=True, env=env, cwd=home,
                       start_new_session=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def text_lines(output):
    """Windows writes text-mode lines (CR LF): the same lines as Linux's once read as text."""
    return output.replace("\r\n", "\n")


def passwords(console_output):
    text = text_lines(console_output).split("Generating...\n", 1)[1]
    rows = re.findall(r"\n([A-Za-z]+)\t(.*) (?=\n)", text)
    assert [a for a, _ in rows] == ANIMALS, text
    return [p for _, p in rows]


def console_args(host, account, date, complexity, length):
    args = ["--console", "-h", host, "-a", account, "-c", str(complexity), "-l", str(length)]
    return args + (["-r", date] if date else [])


def reset_windows_store():
    for name in ("Quorvel", "Quorvel V1"):
        shutil.rmtree(os.path.join(roaming(), name), ignore_errors=True)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def check_self_test(case, program):
    status, out, err = run_windows(["--console", "-t"], program=program)
    case.assertEqual((status, err), (0, ""), out)
    linux = run_linux(tempfile.gettempdir(), ["--console", "-t"])
    case.assertEqual(linux[0], 0)
    # Timings differ from run to run; every other character is the same.
    strip = lambda text: re.sub(r"[0-9:.]+ms", "<time>", text_lines(text))  # noqa: E731
    case.assertEqual(strip(out), strip(linux[1]))


def check_vectors(case, program):
    """Every vector the console can take: the Windows program's twenty passwords, the Linux
    build's and the reference's are the same. Prints the table."""
    with open(VECTORS, encoding="ascii") as f:
        _, *lines = [line.rstrip("\n").split("\t") for line in f]
    cases, left_out = [], []
    for cells in lines:
        host, account, date, key = (bytes.fromhex(c).decode("utf-8") for c in cells[:4])
        complexity, length = int(cells[4]), int(cells[5])
        expected = [bytes.fromhex(c).decode("utf-8") for c in cells[6:]]
        if complexity >= 3:
            left_out.append("complexity 3 (a minute a run; the self-test's -w 3 covers it)")
        elif not date:
            left_out.append("no renewal date (the console gives 1970-01-01 instead)")
        elif any(ch in key for ch in "\r\n") or "\0" in host + account:
            left_out.append("a key or name the console cannot take on one line")
        else:
            cases.append((host, account, date, key, complexity, length, expected))
    case.assertGreaterEqual(len(cases), 50)

    def both(row):
        host, account, date, key, complexity, length, _ = row
        stdin = f"{key}\n{key}\n".encode("utf-8")
        args = console_args(host, account, date, complexity, length)
        return run_windows(args, stdin, program=program), run_linux(tempfile.gettempdir(), args, stdin)

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(both, cases))

    print("\n%-24s %-16s %-10s %2s %2s  twenty passwords" % ("host", "account", "date", "c", "l"))
    for row, (windows, linux) in zip(cases, results):
        host, account, date, _, complexity, length, expected = row
        with case.subTest(host=host, account=account, complexity=complexity, length=length):
            case.assertEqual(windows[0], 0, windows)
            case.assertEqual(linux[0], 0, linux)
            case.assertEqual(passwords(windows[1]), expected)
            case.assertEqual(passwords(linux[1]), expected)
            print("%-24s %-16s %-10s %2d %2d  Windows = Linux = reference"
                  % (ascii(host)[1:-1][:24], ascii(account)[1:-1][:16], date, complexity, length))
    for reason in sorted(set(left_out)):
        print("left out, %d rows: %s" % (left_out.count(reason), reason))


class SelfTest(unittest.TestCase):
    def test_passes_and_reports_the_same_rows_as_on_linux(self):
        check_self_test(self, QUORVEL_COM)


class SamePasswords(unittest.TestCase):
    def test_every_vector_gives_the_reference_passwords_on_windows_and_linux(self):
        check_vectors(self, QUORVEL_COM)


class StoreAndCommandLine(unittest.TestCase):
    def setUp(self):
        reset_windows_store()
        self.linux_home = tempfile.mkdtemp(prefix="quorvel-linux-")
        self.folder = tempfile.mkdtemp(prefix="quorvel-windows-files-")

    def tearDown(self):
        shutil.rmtree(self.linux_home, ignore_errors=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    def both(self, args, stdin=b""):
        windows = run_windows(args, stdin)
        linux = run_linux(self.linux_home, args, stdin)
        self.assertEqual((windows[0], text_lines(windows[1]), text_lines(windows[2])), linux, args)
        return linux

    def test_the_store_lives_in_appdata_and_list_shows_the_default_groups(self):
        status, out, err = run_windows(["list"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(text_lines(out), "".join(f"{g}\t0\n" for g in DEFAULT_GROUPS))
        self.assertTrue(os.path.isfile(os.path.join(roaming(), "Quorvel", "default_db.quorvel")))

    def test_import_get_renew_export_as_on_linux(self):
        export = write_export(os.path.join(self.folder, "work.quorvel_export"), [WORK])
        # Each program reads the file by its own name for it.
        self.assertEqual(run_windows(["import", windows_path(export), "-q"]), (0, "", ""))
        self.assertEqual(run_linux(self.linux_home, ["import", export, "-q"]), (0, "", ""))

        self.both(["list"])
        self.both(["list", "Work"])
        self.both(["list", "Work", "--json"])
        status, out, _ = self.both(["get", "example.com", "-a", "me", "--key-fd", "0", "-q"], b"key\n")
        self.assertEqual(out, "".join(f"{a}\t{p}\n" for a, p in EXAMPLE_PASSWORDS))
        self.both(["get", "Custom.example", "--key-fd", "0", "--animal", "cat", "-q"], b"key\n")
        self.both(["renew", "shared.example", "-a", "bob", "-r", "2024-06-01", "--key-fd", "0", "-q"], b"key\n")
        self.both(["list", "Work"])

        # The Windows export, imported on Linux, gives the same listing as the Windows store.
        target = os.path.join(self.folder, "from-windows")
        status, out, err = run_windows(["export", windows_path(target), "-q"])
        self.assertEqual((status, out, err), (0, "", ""))
        fresh = tempfile.mkdtemp(prefix="quorvel-linux-fresh-")
        try:
            self.assertEqual(run_linux(fresh, ["import", target + ".quorvel_export", "-q"]), (0, "", ""))
            linux_view = run_linux(fresh, ["list", "Work"])
        finally:
            shutil.rmtree(fresh, ignore_errors=True)
        self.assertEqual(linux_view, (0, text_lines(run_windows(["list", "Work"])[1]), ""))

    def test_non_ascii_names_reach_the_store_as_utf8(self):
        odd = ("8fdcd626d", "Été", "", [("bücher.example", "zoë", 16, 1, ["2021-07-07"])])
        export = write_export(os.path.join(self.folder, "odd.quorvel_export"), [odd])
        self.assertEqual(run_windows(["import", windows_path(export), "-q"]), (0, "", ""))
        self.assertEqual(run_linux(self.linux_home, ["import", export, "-q"]), (0, "", ""))
        self.both(["list", "Été"])
        self.both(["get", "bücher.example", "-a", "zoë", "--key-fd", "0", "-q"], "clé\n".encode("utf-8"))

    def test_firefox_export_imports_as_on_linux(self):
        # Quoted fields across lines (libcsv) and a punycode host (libidn2) in one file.
        logins = os.path.abspath(os.path.join(HERE, "..", "store", "onboard", "fixtures", "firefox_logins.csv"))
        windows = run_windows(["import", "--from", "firefox", windows_path(logins)])
        linux = run_linux(self.linux_home, ["import", "--from", "firefox", logins])
        self.assertEqual((windows[0], text_lines(windows[1]), text_lines(windows[2])), linux)
        self.assertEqual(linux[0], 0, linux)
        self.assertIn("Imported 6 credentials and 1 group", linux[1])
        status, out, _ = self.both(["list", "Firefox"])
        self.assertIn("bücher.example\tdora\t", out)
        self.assertNotIn("Secret", out)


class Sync(unittest.TestCase):
    """A private PostgreSQL on 127.0.0.1, as the tests' other servers but over TCP, which is how
    a Windows machine reaches one."""

    @classmethod
    def setUpClass(cls):
        cls.pg = PgServer(tcp=True).start()
        cls.server = f"host=127.0.0.1 port={cls.pg.port} dbname=quorvel user={cls.pg.role}"

    @classmethod
    def tearDownClass(cls):
        cls.pg.stop()

    def test_windows_and_linux_meet_on_one_server_and_then_stay_in_step(self):
        reset_windows_store()
        home = tempfile.mkdtemp(prefix="quorvel-linux-")
        folder = tempfile.mkdtemp(prefix="quorvel-windows-files-")
        try:
            export = write_export(os.path.join(folder, "work.quorvel_export"), [WORK])
            self.assertEqual(run_windows(["import", windows_path(export), "-q"]), (0, "", ""))

            status, out, err = run_windows(["sync", "--server", self.server])
            self.assertEqual((status, err), (0, ""), out)
            self.assertEqual(text_lines(out), "Synced: pushed 7 groups, 4 credentials and 3 renewal dates\n")
            self.assertTrue(os.path.isfile(os.path.join(roaming(), "Quorvel V1", "Quorvel V1")),
                            "the server is saved in the settings file")

            status, out, err = run_linux(home, ["sync", "--server", self.server])
            self.assertEqual((status, err), (0, ""), out)
            self.assertEqual(out, "Synced: pulled 7 groups, 4 credentials and 3 renewal dates\n")
            self.assertEqual(run_linux(home, ["list", "Work"])[1], text_lines(run_windows(["list", "Work"])[1]))
            self.assertEqual(run_linux(home, ["list"])[1], text_lines(run_windows(["list"])[1]))

            # Nothing changed anywhere: every further sync, on either side, moves nothing.
            for _ in range(2):
                self.assertEqual(text_lines(run_windows(["sync"])[1]), "Synced: already in step\n")
                self.assertEqual(run_linux(home, ["sync"])[1], "Synced: already in step\n")
        finally:
            shutil.rmtree(home, ignore_errors=True)
            shutil.rmtree(folder, ignore_errors=True)


class Installer(unittest.TestCase):
    UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"
    ENVIRONMENT_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

    def wine(self, args):
        p = subprocess.run([WINE_RUN, WINEPREFIX, DLLS] + args, capture_output=True, timeout=900)
        return p.returncode, p.stdout.decode("utf-8", "replace")

    def wait_until_gone(self, path, seconds=600):
        # The uninstaller runs a copy of itself from the temporary folder and returns at once.
        deadline = time.time() + seconds
        while os.path.exists(path) and time.time() < deadline:
            time.sleep(1)

    def registry(self, key, value):
        status, out = self.wine(["reg", "query", key, "/v", value])
        match = re.search(r"%s\s+REG_\w+\s+(.*)" % re.escape(value), out)
        return match.group(1).strip() if status == 0 and match else None

    def test_silent_install_self_test_vectors_and_silent_uninstall(self):
        folder = os.path.join(WINEPREFIX, "drive_c", "Program Files", "Quorvel")
        link = os.path.join(WINEPREFIX, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                            "Quorvel.lnk")
        user_data = os.path.join(roaming(), "Quorvel")
        version = re.search(r"Quorvel-([0-9.]+)-setup\.exe$", INSTALLER).group(1)

        self.assertEqual(self.wine([INSTALLER, "/S"])[0], 0)
        self.assertEqual(sorted(os.listdir(folder)),
                         ["LICENSE.txt", "libpq.dll", "quorvel.com", "quorvel.exe", "uninstall.exe"])
        self.assertTrue(os.path.isfile(link))
        self.assertEqual(self.registry(self.UNINSTALL_KEY, "DisplayName"), "Quorvel")
        self.assertEqual(self.registry(self.UNINSTALL_KEY, "DisplayVersion"), version)
        self.assertEqual(self.registry(self.UNINSTALL_KEY, "QuietUninstallString"),
                         '"C:\\Program Files\\Quorvel\\uninstall.exe" /S')
        self.assertIn("C:\\Program Files\\Quorvel", self.registry(self.ENVIRONMENT_KEY, "Path").split(";"))

        installed = os.path.join(folder, "quorvel.com")
        check_self_test(self, installed)
        check_vectors(self, installed)
        # The installed program's store, which uninstalling must leave.
        self.assertEqual(run_windows(["list"], program=installed)[0], 0)
        self.assertTrue(os.path.isfile(os.path.join(user_data, "default_db.quorvel")))

        # By its Windows name, as Add/Remove Programs starts it: the uninstaller takes its folder
        # from the name it was started by.
        self.assertEqual(self.wine(["C:\\Program Files\\Quorvel\\uninstall.exe", "/S"])[0], 0)
        self.wait_until_gone(folder)
        self.assertFalse(os.path.exists(folder))
        self.assertFalse(os.path.exists(link))
        self.assertIsNone(self.registry(self.UNINSTALL_KEY, "DisplayName"))
        self.assertNotIn("C:\\Program Files\\Quorvel", (self.registry(self.ENVIRONMENT_KEY, "Path") or "").split(";"))
        self.assertTrue(os.path.isfile(os.path.join(user_data, "default_db.quorvel")))


if __name__ == "__main__":
    if INSTALLER:
        unittest.main(verbosity=2, defaultTest="Installer")
    else:
        unittest.main(verbosity=2, defaultTest=["SelfTest", "SamePasswords", "StoreAndCommandLine", "Sync"])
