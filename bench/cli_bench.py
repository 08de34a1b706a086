#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole-process time of `quorvel get HOST --animal NAME --key-fd 0` at complexity 1 against
`quorvel --console` for the same derivation, on a temporary HOME. Prints figures only.

usage: cli_bench.py [QUORVEL] [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

QUORVEL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvel")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 30

EXPORT = ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<quorvel-xml>\r\n'
          '  <group ICON_ID="b0d88b97b" TITLE="Bench" NOTES="">\r\n'
          '    <credential HOST="example.com" ACCOUNT="me" PLENGTH="16" COMPLEXITY="1"/>\r\n'
          '  </group>\r\n</quorvel-xml>\r\n')


def timed(args, stdin, env):
    start = time.perf_counter()
    p = subprocess.run([QUORVEL] + args, input=stdin, capture_output=True, env=env, start_new_session=True)
    elapsed = time.perf_counter() - start
    if p.returncode != 0:
        raise SystemExit(f"{args}: status {p.returncode}: {p.stderr.decode()}")
    return elapsed, p.stdout


def main():
    home = tempfile.mkdtemp(prefix="quorvel-cli-bench-")
    env = dict(os.environ, HOME=home, DISPLAY="")
    env.pop("XDG_CONFIG_HOME", None)
    try:
        path = os.path.join(home, "bench.quorvel_export")
        with open(path, "wb") as f:
            f.write(zlib.compress(EXPORT.encode(), 9))
        timed(["import", path, "-q"], b"", env)

        get = (["get", "example.com", "--animal", "Cat", "--key-fd", "0", "-q"], b"key\n")
        console = (["--console", "-h", "example.com", "-a", "me"], b"key\nkey\n")

        # Same password from both, or the comparison means nothing.
        _, by_get = timed(*get, env)
        _, by_console = timed(*console, env)
        cat = [l for l in by_console.decode().splitlines() if l.startswith("Cat\t")][0].split("\t")[1].rstrip()
        assert by_get.decode() == cat + "\n", (by_get, cat)

        times = {"get": [], "console": []}
        for _ in range(RUNS):           # interleaved, so drift of the machine hits both alike
            times["get"].append(timed(*get, env)[0])
            times["console"].append(timed(*console, env)[0])
        list_times = [timed(["list", "Bench"], b"", env)[0] for _ in range(RUNS)]
    finally:
        shutil.rmtree(home, ignore_errors=True)

    def line(name, values):
        print(f"  {name:<46} median {statistics.median(values) * 1000:8.1f} ms"
              f"   min {min(values) * 1000:8.1f} ms")

    print(f"Whole process, complexity 1, length 16, {RUNS} runs each:")
    line("quorvel get example.com --animal Cat --key-fd 0", times["get"])
    line("quorvel --console -h example.com -a me", times["console"])
    line("quorvel list Bench (no derivation)", list_times)
    ratio = statistics.median(times["get"]) / statistics.median(times["console"])
    print(f"  get / console (medians): {ratio:.2f}x   (target: within 2x)")


if __name__ == "__main__":
    main()
