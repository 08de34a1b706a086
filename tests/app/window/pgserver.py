# SPDX-License-Identifier: GPL-3.0-or-later
"""A private PostgreSQL for the real-window tests: its own cluster in a temporary
folder, listening only on a Unix socket there, stopped again by stop() (call it
from a finally block).

initdb and postgres refuse to run as root, so as root they run as the `postgres`
system user; the folders are made reachable for it.
"""
import os
import shutil
import socket
import subprocess
import tempfile


def _newest_server_programs():
    """The bin folder of the newest PostgreSQL installed: Debian keeps the server programs
    off PATH, in /usr/lib/postgresql/<version>/bin (the C++ tests and CMake pick the same)."""
    versions = [name for name in os.listdir("/usr/lib/postgresql")
                if name.isdigit() and os.path.isfile(os.path.join("/usr/lib/postgresql", name, "bin", "initdb"))]
    return os.path.join("/usr/lib/postgresql", max(versions, key=int), "bin") if versions else ""


BIN = _newest_server_programs() if os.path.isdir("/usr/lib/postgresql") else ""


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PgServer:
    def __init__(self, tcp=False):
        """With tcp, the server also listens on 127.0.0.1, as a server on another machine would."""
        self.tcp = tcp
        self.root = tempfile.mkdtemp(prefix="quorvel-pg-")
        self.data = os.path.join(self.root, "data")
        self.socket_dir = os.path.join(self.root, "sock")
        self.port = _free_port()
        self.as_root = os.geteuid() == 0
        self.running = False
        self.role = "alice"

    def _run(self, args, **kw):
        if self.as_root:
            args = ["runuser", "-u", "postgres", "--"] + args
        # From a folder the postgres user may enter: the test's own may lie in a private home.
        return subprocess.run(args, capture_output=True, text=True, cwd="/", **kw)

    def start(self):
        if not BIN:
            raise RuntimeError("no PostgreSQL server in /usr/lib/postgresql: scripts/install-deps.sh installs it")
        os.makedirs(self.data)
        os.makedirs(self.socket_dir)
        os.chmod(self.root, 0o755)
        if self.as_root:
            shutil.chown(self.data, "postgres")
            shutil.chown(self.socket_dir, "postgres")
        os.chmod(self.data, 0o700)
        os.chmod(self.socket_dir, 0o777)
        # Encoding and locale fixed, whatever LANG the caller has (none gives SQL_ASCII).
        r = self._run([os.path.join(BIN, "initdb"), "-D", self.data, "-A", "trust", "-U", "postgres", "--no-sync",
                       "-E", "UTF8", "--locale=C.UTF-8"])
        if r.returncode != 0:
            raise RuntimeError("initdb: " + r.stderr)
        self._pg_ctl_start()
        # The desktop signs in as an ordinary role, as it would at work; psql here
        # signs in as the superuser, which sees every role's rows.
        self.psql("postgres", f"CREATE ROLE {self.role} LOGIN")
        self.psql("postgres", f"CREATE DATABASE quorvel OWNER {self.role}")
        return self

    def _pg_ctl_start(self):
        listen = "127.0.0.1" if self.tcp else ""
        r = self._run([os.path.join(BIN, "pg_ctl"), "-D", self.data, "-l", os.path.join(self.socket_dir, "log"),
                       "-o", f"-k {self.socket_dir} -p {self.port} -c listen_addresses='{listen}'",
                       "-w", "start"])
        if r.returncode != 0:
            raise RuntimeError("pg_ctl start: " + r.stderr + r.stdout)
        self.running = True

    def pause(self):
        """Stops the server but keeps its data, so restart() brings it back."""
        self._run([os.path.join(BIN, "pg_ctl"), "-D", self.data, "-m", "fast", "-w", "stop"])
        self.running = False

    def restart(self):
        self._pg_ctl_start()

    def stop(self):
        if self.running:
            self._run([os.path.join(BIN, "pg_ctl"), "-D", self.data, "-m", "immediate", "stop"])
            self.running = False
        shutil.rmtree(self.root, ignore_errors=True)

    def conninfo(self, dbname="quorvel"):
        return f"host={self.socket_dir} port={self.port} user={self.role} dbname={dbname}"

    def psql(self, dbname, query):
        """Rows of a query as lists of text; raises on an SQL error."""
        r = subprocess.run(["psql", "-X", "-A", "-t", "-F", "\x1f", "-v", "ON_ERROR_STOP=1",
                            "-h", self.socket_dir, "-p", str(self.port), "-U", "postgres", "-d", dbname,
                            "-c", query], capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("psql: " + r.stderr)
        return [line.split("\x1f") for line in r.stdout.splitlines() if line]
