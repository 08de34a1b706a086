#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds quorvel and the generation tests with AddressSanitizer and UBSan in
# build-asan/ and runs them: the in-process tests, then the real-window test
# (one generation, a renewal, a cancelled run and a quit during a run).
# Not part of scripts/test.sh: the desktop under the sanitizers is slow.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The asan preset: the build scripts/test.sh runs the core and store tests in.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
cmake --preset asan
cmake --build --preset asan -j 2 --target quorvel quorvel_generate_tests

# Leaks of the X and font libraries are not what this run looks for.
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
log=$(mktemp)
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" build-asan/tests/app/generate/quorvel_generate_tests 2>&1 | tee "$log"
python3 tests/app/window/test_generate_window.py build-asan/quorvel build-asan/generate_shots

if grep -q "AddressSanitizer\|runtime error" "$log"; then
    echo "sanitizer reports in the in-process tests"
    exit 1
fi
