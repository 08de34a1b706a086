#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""`quorvel import --from FORMAT FILE [--group NAME] [--dry-run]` on temporary HOMEs: the
table of outcomes (exact standard output, standard error, exit status and what the
database holds afterwards) over the fixture files of tests/store/onboard/fixtures, files
that must be refused, and checks that no password of a file reaches the database or any
output.

usage: test_import_foreign.py QUORVEL
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app", "window"))
from xharness import database_path, settings_path, write_settings  # noqa: E402

if len(sys.argv) < 2:
    sys.exit(__doc__)
QUORVEL = os.path.abspath(sys.argv.pop(1))
FIXTURES = os.path.join(HERE, "..", "store", "onboard", "fixtures")
DEFAULT_GROUPS = ["Social Media", "Homebanking", "Online Shopping", "Forums", "Databases", "eMails"]
SECRETS = ["Fx-Secret-", "Fx-Url-Secret", "Cr-Secret-", "Kx-Secret-", "Kp-Secret-", "Kp-Old-Secret", "Bw-Secret-",
           "Bw-Old-Secret", "Bw-Hidden-Field", "Bw-Note-Secret", "Bw-Url-Secret", "4111111111111111", "Recovery code",
           "PIN 1234"]
PASSWORD_NOTE = ("had a password there; Quorvel kept none: change each at its site to the password Quorvel"
                 " generates.")


def fixture(name):
    return os.path.join(FIXTURES, name)


class Home:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="quorvel-onboard-")
        self.env = dict(os.environ, HOME=self.path, DISPLAY="")
        self.env.pop("XDG_CONFIG_HOME", None)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def run(self, args):
        p = subprocess.run([QUORVEL] + args, capture_output=True, env=self.env, cwd=self.path,
                           start_new_session=True, timeout=300)
        return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")

    def rows(self, sql):
        if not os.path.exists(database_path(self.path)):
            return []
        with sqlite3.connect(database_path(self.path)) as db:
            return db.execute(sql).fetchall()

    def credentials(self):
        return self.rows("SELECT g.TITLE, c.HOST, c.ACCOUNT, c.COMPLEXITY, c.PLENGTH FROM CREDENTIAL c"
                         " JOIN CGROUP g ON g.GID = c.GID ORDER BY c.CID")

    def dump(self):
        return {t: self.rows(f"SELECT * FROM {t} ORDER BY 1") for t in ("CGROUP", "CREDENTIAL", "RENEWAL_HISTORY")}

    def write(self, name, data):
        path = os.path.join(self.path, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


FIREFOX_TAKEN = [("Firefox", "www.example.com", "alice"), ("Firefox", "accounts.example.org", "Bob"),
                 ("Firefox", "intranet.example.net", "carol"), ("Firefox", "bücher.example", "dora"),
                 ("Firefox", "router.example.lan", "admin"), ("Firefox", "shop.example.com", "eve")]

FIREFOX_SUMMARY = (
    "Firefox logins (CSV): 9 entries read.\n"
    "Group          To add  Already present\n"
    "Firefox (new)       6                0\n"
    "Skipped: 1 without a web address, 1 without a user name, 1 repeated.\n"
    f"6 credentials {PASSWORD_NOTE}\n"
    "Imported 6 credentials and 1 group; 0 already present.\n")


class ImportForeignTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.remove()

    def test_each_format_imports_once_and_prints_the_summary(self):
        cases = [
            ("firefox", "firefox_logins.csv", FIREFOX_SUMMARY, [r + (1, 16) for r in FIREFOX_TAKEN]),
            ("keepass-xml", "keepass.xml",
             "KeePass 2 (XML): 7 entries read.\n"
             "Group             To add  Already present\n"
             "KeePass (new)          1                0\n"
             "eMail (new)            1                0\n"
             "eMail/Work (new)       1                0\n"
             "Skipped: 2 in the recycle bin, 1 without a web address, 1 without a user name.\n"
             f"3 credentials {PASSWORD_NOTE}\n"
             "Imported 3 credentials and 3 groups; 0 already present.\n",
             [("KeePass", "www.example.com", "alice", 1, 16), ("eMail", "mail.example.org", "bob@example.org", 1, 16),
              ("eMail/Work", "work.example.com", "carol", 1, 16)]),
        ]
        for key, name, summary, rows in cases:
            with self.subTest(format=key):
                before = self.home.credentials()
                self.assertEqual(self.home.run(["import", "--from", key, fixture(name)]), (0, summary, ""))
                self.assertEqual(self.home.credentials(), before + rows)
                # No renewal date: the first generation records one.
                self.assertEqual(self.home.rows("SELECT COUNT(*) FROM RENEWAL_HISTORY"), [(0,)])
                # Run twice, nothing more.
                dump = self.home.dump()
                status, out, err = self.home.run(["import", "--from", key, fixture(name)])
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.endswith(f"Imported 0 credentials and 0 groups; {len(rows)} already present.\n"), out)
                self.assertEqual(self.home.dump(), dump)

    def test_table_of_outcomes(self):
        truncated = self.home.write("truncated.csv", open(fixture("firefox_logins.csv"), "rb").read()[:600])
        latin1 = self.home.write("latin1.csv", "name,url,username,password\nx,https://a.example,Jürgen,pw\n"
                                 .encode("latin-1"))
        huge = self.home.write("huge.csv", b"")
        with open(huge, "wb") as f:
            f.truncate(64 * 1024 * 1024 + 1)
        cases = [
            # arguments, status, standard output, standard error
            (["--from", "chromium", fixture("firefox_logins.csv")], 1, "",
             "quorvel import: Nothing was imported: the file is not a Chromium or Chrome passwords (CSV) export: it"
             " looks like a Firefox logins (CSV) export.\n"),
            (["--from", "firefox", truncated], 1, "",
             "quorvel import: Nothing was imported: the file is not CSV: the quoted field of the record on line 4 is"
             " never closed.\n"),
            (["--from", "chromium", latin1], 1, "",
             "quorvel import: Nothing was imported: the file is not UTF-8 text (a byte at line 2, column 22).\n"),
            (["--from", "firefox", huge], 1, "", "quorvel import: Nothing was imported: the file is larger than 64 MiB.\n"),
            (["--from", "bitwarden", os.path.join(self.home.path, "missing.json")], 1, "",
             f"quorvel import: Nothing was imported: there is no file \"{self.home.path}/missing.json\".\n"),
            (["--from", "lastpass", fixture("firefox_logins.csv")], 2, "",
             "quorvel import: unknown format \"lastpass\": choose firefox, chromium, keepassxc-csv, keepass-xml,"
             " bitwarden or auto\n"),
            (["--from", "firefox", "--group", " ", fixture("firefox_logins.csv")], 2, "",
             "quorvel import: --group needs a name\n"),
            (["--merge", "--from", "firefox", fixture("firefox_logins.csv")], 2, "",
             "quorvel import: --merge and --from cannot go together\n"),
            (["--dry-run", fixture("firefox_logins.csv")], 2, "", "quorvel import: --group and --dry-run go with --from\n"),
            (["--group", "G", fixture("firefox_logins.csv")], 2, "", "quorvel import: --group and --dry-run go with --from\n"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                self.assertEqual(self.home.run(["import"] + args), (status, out, err))
                self.assertEqual(self.home.credentials(), [])
                self.assertEqual(sorted(r[0] for r in self.home.rows("SELECT TITLE FROM CGROUP")),
                                 sorted(DEFAULT_GROUPS) if self.home.rows("SELECT 1 FROM CGROUP") else [])

    def test_dry_run_group_quiet_and_settings(self):
        self.assertEqual(self.home.run(["import", "--from", "chromium", "--dry-run", "--group", "Browser",
                                        fixture("chromium_passwords.csv")]),
                         (0, "Chromium or Chrome passwords (CSV): 8 entries read.\n"
                             "Group          To add  Already present\n"
                             "Browser (new)       5                0\n"
                             "Skipped: 1 without a web address, 1 without a user name, 1 repeated.\n"
                             f"4 credentials {PASSWORD_NOTE}\n"
                             "Dry run: nothing was changed; the import would add 5 credentials and 1 group.\n", ""))
        self.assertEqual(self.home.credentials(), [])

        os.makedirs(os.path.dirname(settings_path(self.home.path)), exist_ok=True)
        write_settings(self.home.path, {"default.complexity": "3", "default.password.length": "24"})
        self.assertEqual(self.home.run(["import", "--from", "auto", "--group", "Browser", "-q",
                                        fixture("chromium_passwords.csv")]), (0, "", ""))
        self.assertEqual(self.home.credentials(),
                         [("Browser", "www.example.com", "alice", 3, 24), ("Browser", "example.com", "alice", 3, 24),
                          ("Browser", "shop.example.com", "frank", 3, 24), ("Browser", "long.example.com", "grace", 3, 24),
                          ("Browser", "www.example.com", "Alice", 3, 24)])

        # Bitwarden's folders become groups; entries without folder go to the chosen group.
        status, out, err = self.home.run(["import", "--from", "bitwarden", "--group", "Browser", fixture("bitwarden.json")])
        self.assertEqual((status, err), (0, ""))
        self.assertIn("Social (new)           1                0\n"
                      "Work/Tools (new)       1                0\n"
                      "Browser                1                0\n", out)

    def test_no_password_reaches_the_database_or_any_output(self):
        outputs = ""
        for key, name in [("firefox", "firefox_logins.csv"), ("chromium", "chromium_passwords.csv"),
                          ("keepassxc-csv", "keepassxc.csv"), ("keepass-xml", "keepass.xml"),
                          ("bitwarden", "bitwarden.json")]:
            status, out, err = self.home.run(["import", "--from", key, fixture(name)])
            self.assertEqual(status, 0, err)
            outputs += out + err
        self.assertEqual(len(self.home.credentials()), 6 + 5 + 3 + 3 + 3)
        folder = os.path.dirname(database_path(self.home.path))
        stored = b"".join(open(os.path.join(folder, f), "rb").read() for f in os.listdir(folder))
        self.assertIn("bücher.example".encode(), stored)
        for secret in SECRETS:
            self.assertNotIn(secret.encode(), stored, secret)
            self.assertNotIn(secret, outputs, secret)


if __name__ == "__main__":
    unittest.main(verbosity=2)
