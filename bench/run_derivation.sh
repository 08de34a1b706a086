#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the derivation benchmark in release mode and runs it; arguments go to the benchmark
# (e.g. --max-complexity 2 to skip the minutes-long complexity-3 reference generation).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUORVEL_BENCH_BUILD:-$root/build-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target derivation_bench >/dev/null
exec "$build/bench/derivation_bench" "$@"
