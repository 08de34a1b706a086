#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Real-process test of the single instance against other local users and hostile peers.

Runs `quorvel` under its own Xvfb with a temporary HOME laid out as homes usually
are (readable by all) and no runtime folder, so the lock and the socket live in
~/.config/Quorvel V1/single-instance. Checks from outside the process: no TCP
listener and nothing in /var/tmp; another user (uid 65534, when the test runs as
root) can neither open the lock nor reach the socket; a declared 2 GiB message is
refused without the process growing; many idle connections cost no thread and
few descriptors; a second start still hands over; a kill -9 of the holder does
not block the next start.

usage: test_instance_window.py QUORVEL
"""
import errno
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time

from xharness import check, session, skip, start_app, start_xvfb, summary, wait_for, windows_named

QUORVEL = sys.argv[1]
NOBODY = 65534
MAX_CONNECTIONS = 4


def status_field(pid, name):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return None


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def descriptors_visible(pid):
    """A process that is not dumpable shows its descriptors to root alone."""
    return os.access(f"/proc/{pid}/fd", os.R_OK)


def tcp_listeners(pid):
    """TCP sockets of the process in the LISTEN state."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    found = []
    for table in ("tcp", "tcp6"):
        with open(f"/proc/{pid}/net/{table}") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:
                    found.append(fields[1])
    return found


def header(length, magic=b"QVH1"):
    return magic + struct.pack(">I", length)


def closed_by_peer(sock, timeout=10.0):
    """Reads until the other end closes; what it sent, or None when it did not close."""
    sock.settimeout(timeout)
    received = b""
    try:
        while True:
            chunk = sock.recv(4096)
            if not chunk:
                return received
            received += chunk
    except ConnectionResetError:
        return received
    except socket.timeout:
        return None


def as_nobody(body):
    """Runs body() as user nobody in a child process; its exit status."""
    pid = os.fork()
    if pid == 0:
        code = 99
        try:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            code = body()
        except Exception as e:
            print(f"as another user: {e!r}", flush=True)
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def denied(action):
    try:
        action()
    except PermissionError:
        return True
    except OSError as e:
        return e.errno == errno.EACCES
    return False


def main():
    xvfb, display = start_xvfb(1280, 800)
    home = tempfile.mkdtemp(prefix="quorvel-instance-")
    config = os.path.join(home, ".config", "Quorvel V1")
    os.makedirs(config)
    for folder in (home, os.path.dirname(config), config):
        os.chmod(folder, 0o755)
    private = os.path.join(config, "single-instance")
    lock, sock_path = os.path.join(private, "lock"), os.path.join(private, "socket")

    session.env = dict(os.environ, DISPLAY=display, HOME=home)
    session.env.pop("XDG_CONFIG_HOME", None)
    session.env.pop("XDG_RUNTIME_DIR", None)
    var_tmp_before = set(os.listdir("/var/tmp")) if os.path.isdir("/var/tmp") else set()
    processes = []

    def second_start():
        return subprocess.run([QUORVEL], env=session.env, capture_output=True, timeout=30).returncode

    try:
        app, _ = start_app([QUORVEL], 15, subprocess.DEVNULL, subprocess.DEVNULL)
        processes.append(app)

        # ---- where the lock and the hand-over live ------------------------------
        check(stat.S_IMODE(os.lstat(private).st_mode) == 0o700, "private folder is 0700")
        check(stat.S_IMODE(os.lstat(lock).st_mode) == 0o600, "lock file is 0600")
        check(stat.S_ISSOCK(os.lstat(sock_path).st_mode), "the hand-over is a local socket")
        visible = descriptors_visible(app.pid)
        if visible:
            check(tcp_listeners(app.pid) == [], f"no TCP listener ({tcp_listeners(app.pid)})")
        else:
            skip("the program's sockets and descriptors: need root")
        var_tmp_new = {n for n in set(os.listdir("/var/tmp")) - var_tmp_before if "uorvel" in n or "juce" in n}
        check(not var_tmp_new, f"nothing left in /var/tmp ({var_tmp_new})")

        # ---- another user -----------------------------------------------------------
        if os.geteuid() == 0:
            def attack():
                def connect():
                    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                        s.connect(sock_path)
                failures = 0
                # The settings folder is the owner's alone since the program keeps it 0700; where it
                # is open, the private folder inside still refuses.
                failures |= 0 if denied(lambda: os.listdir(config)) or "single-instance" in os.listdir(config) else 16
                failures |= 0 if denied(lambda: os.close(os.open(lock, os.O_RDONLY))) else 1
                failures |= 0 if denied(lambda: os.close(os.open(lock, os.O_RDWR | os.O_CREAT, 0o644))) else 2
                failures |= 0 if denied(connect) else 4
                failures |= 0 if denied(lambda: os.mkdir(os.path.join(config, "single-instance-2"))) else 8
                return failures
            outcome = as_nobody(attack)
            check(outcome == 0, f"another user can neither open the lock nor reach the socket ({outcome})")
        else:
            skip("another user: needs root")

        # ---- a declared 2 GiB message -------------------------------------------------
        before = status_field(app.pid, "VmRSS")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(sock_path)
            try:
                s.sendall(header(0x7FFFFFFF) + b"a" * (1 << 20))
            except (BrokenPipeError, ConnectionResetError):
                pass
            answer = closed_by_peer(s)
        grown = status_field(app.pid, "VmRSS") - before
        check(answer == b"", f"a 2 GiB message is refused and the connection closed ({answer!r})")
        check(grown < 16 * 1024, f"the instance did not grow ({grown} KiB)")
        check(app.poll() is None, "the instance still runs")

        # ---- many idle connections ---------------------------------------------------
        threads = status_field(app.pid, "Threads")
        fds = descriptors(app.pid) if visible else None
        idle = []
        for _ in range(200):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(sock_path)
            idle.append(s)
        check(second_start() == 0, "a second start hands over while 200 idle connections are open")
        # A thread per connection would show as 200 more; the release check may add its own.
        grown_threads = status_field(app.pid, "Threads") - threads
        check(grown_threads < 10, f"idle connections take no threads ({grown_threads} more)")
        if visible:
            held = descriptors(app.pid) - fds
            check(held <= MAX_CONNECTIONS, f"the instance holds at most {MAX_CONNECTIONS} of them ({held})")
        check(wait_for(lambda: all(closed_by_peer(s, 0.01) is not None for s in idle), timeout=10),
              "every idle connection is dropped")
        for s in idle:
            s.close()

        # ---- kill -9 of the holder ------------------------------------------------------
        app.send_signal(signal.SIGKILL)
        app.wait()
        check(os.path.exists(sock_path), "a killed holder leaves its socket behind")
        app, _ = start_app([QUORVEL], 15, subprocess.DEVNULL, subprocess.DEVNULL)
        processes.append(app)
        check(app.poll() is None, "the next start runs after a kill -9")
        check(second_start() == 0 and len(windows_named("Quorvel")) == 1,
              "and a start after it hands over to it")
        app.send_signal(signal.SIGINT)
        check(wait_for(lambda: app.poll() is not None) and app.returncode == 0, "SIGINT ends it cleanly")
        check(not os.path.exists(sock_path), "a clean end removes the socket")
    finally:
        for p in processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)

    return summary()


if __name__ == "__main__":
    sys.exit(main())
