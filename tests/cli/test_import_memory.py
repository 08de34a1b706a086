#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""No password of another program's export stays in the memory of `quorvel import --from`.

Runs the import of each fixture file of tests/store/onboard/fixtures under gdb, stops it at
its last system call (exit_group: every buffer released, every destructor run), takes a
dump of its memory with gcore and searches it for every password the file holds, in UTF-8
and UTF-16. The file's name, which stays in the process's arguments, must be found: the
search does see the memory. Needs gdb; a process that made itself non-dumpable can only
be dumped by root, so other users skip.

usage: test_import_memory.py QUORVEL
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
if len(sys.argv) < 2:
    sys.exit(__doc__)
QUORVEL = os.path.abspath(sys.argv.pop(1))
FIXTURES = os.path.join(HERE, "..", "store", "onboard", "fixtures")

# Every password (and secret note or card number) of each fixture file.
CASES = [
    ("firefox", "firefox_logins.csv", [f"Fx-Secret-{i}" for i in range(1, 9)] + ["Fx-Url-Secret", "Fx,\"Se\ncret-9"]),
    ("chromium", "chromium_passwords.csv", [f"Cr-Secret-{i}" for i in range(1, 8)]),
    ("keepassxc-csv", "keepassxc.csv", [f"Kx-Secret-{i}" for i in range(1, 8)]),
    ("keepass-xml", "keepass.xml", [f"Kp-Secret-{i}" for i in (1, 3, 4, 5, 6, 7)] + ["Kp-Secret-2 <&>", "Kp-Old-Secret"]),
    ("bitwarden", "bitwarden.json", ["Bw-Secret-1", "Bw-Secret-\"2\"\n", "Bw-Secret-6", "Bw-Secret-7", "Bw-Old-Secret",
                                     "Bw-Hidden-Field", "Bw-Note-Secret", "Bw-Url-Secret", "4111111111111111"]),
]


def dump_at_exit(args, env, core):
    """Runs the program under gdb to its exit_group call and dumps it there; the dump's bytes."""
    gdb = subprocess.run(["gdb", "-q", "-batch", "-nx", "-ex", "set pagination off", "-ex", "set startup-with-shell off",
                          "-ex", "catch syscall exit_group", "-ex", "run", "-ex", f"gcore {core}", "-ex", "kill",
                          "--args", QUORVEL] + args,
                         env=env, capture_output=True, timeout=600)
    if not os.path.exists(core):
        raise AssertionError("gcore took no dump: " + gdb.stdout.decode(errors="replace")[-2000:]
                             + gdb.stderr.decode(errors="replace")[-2000:])
    with open(core, "rb") as f:
        data = f.read()
    os.remove(core)
    return data


@unittest.skipUnless(shutil.which("gdb") and os.geteuid() == 0, "needs gdb and root")
class ImportMemoryTest(unittest.TestCase):
    def test_no_password_stays_in_memory(self):
        home = tempfile.mkdtemp(prefix="quorvel-onboard-memory-")
        env = dict(os.environ, HOME=home, DISPLAY="")
        env.pop("XDG_CONFIG_HOME", None)
        try:
            for key, name, secrets in CASES:
                for extra in ([], ["--dry-run"]) if key == "firefox" else ([],):
                    with self.subTest(format=key, args=extra):
                        path = os.path.join(FIXTURES, name)
                        memory = dump_at_exit(["import", "--from", key, path] + extra, env, os.path.join(home, "core"))
                        self.assertIn(name.encode(), memory)
                        for secret in secrets:
                            for encoding in ("utf-8", "utf-16-le"):
                                self.assertNotIn(secret.encode(encoding), memory, f"{secret!r} in {encoding}")
        finally:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
