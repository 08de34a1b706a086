#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the project (Release) and prints every benchmark's figures. Arguments go to the
# derivation benchmark, e.g. --max-complexity 2 to skip the minutes-long complexity-3 reference.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
bench=build/bench

echo "== Derivation (PBKDF2 engine, whole generations)"
"$bench/derivation_bench" "$@"
echo
echo "== Command line: quorvel get against quorvel --console"
python3 bench/cli_bench.py build/quorvel
echo
echo "== Store (export, import, per-row reads)"
"$bench/store_bench"
echo
echo "== Merge (an export of 10,000 credentials and 100,000 dates into a store holding most)"
"$bench/merge_bench"
echo
echo "== Import from other programs (10,000 entries of each format into a store holding 5,000)"
"$bench/onboard_bench"
echo
echo "== Server sync (10,000 credentials and 100,000 dates, private PostgreSQL server)"
"$bench/sync_bench"
echo
echo "== Credentials table painting"
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$bench/lists_bench"
echo
echo "== Main view operations on the message thread"
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$bench/ui_bench"
if [[ -x "$bench/startup_bench" ]]; then
    echo
    echo "== Start-up to first paint"
    "$bench/startup_bench" build/quorvel 10
fi
