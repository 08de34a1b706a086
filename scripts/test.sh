#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, then runs every check, each in its own build (CMakePresets.json):
#   1. release: warnings as errors, every test;
#   2. debug:   the desktop and store tests with JUCE's assertions and leak detectors live;
#   3. asan:    the core and store tests under AddressSanitizer and UBSan (the complexity-2
#               comparisons of the fast path with the reference run in release only: they go
#               through the same code as complexity 1, ten thousand times longer);
#   4. windows: the Windows program cross-built (MinGW-w64) with its libraries from Debian's
#               sources (cached in ~/.cache/quorvel-windows), its tests and installer under Wine
#               (QUORVEL_WINDOWS_STAGE=0 leaves it out);
#   5. fuzz:    the import's libFuzzer targets (clang) over their seeds and regression files;
#   6. format:  every C++ file as clang-format writes it.
# Stops at the first stage that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Paths relative to the checkout, so ccache serves a clone in another folder too.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
jobs=$(nproc)
timings=()

run_stage()
{
    local name=$1 started=$SECONDS
    shift
    echo
    echo "=== $name"
    "$@"
    timings+=("$(printf '%-8s %4d s' "$name" $((SECONDS - started)))")
}

release_stage()
{
    cmake --preset release -DQUORVEL_WERROR=ON
    cmake --build --preset release -j "$jobs"
    ctest --preset release </dev/null
}

debug_stage()
{
    cmake --preset debug
    cmake --build --preset debug -j "$jobs" --target tests_desktop tests_store quorvel_sync_program_tests
    ctest --preset debug </dev/null
}

asan_stage()
{
    cmake --preset asan
    cmake --build --preset asan -j "$jobs" --target tests_core tests_store
    ctest --preset asan </dev/null
}

windows_stage()
{
    local deps
    deps=$(bash scripts/windows-deps.sh --jobs "$jobs" | tail -n 1)
    cmake -S . -B build-windows -G Ninja --toolchain cmake/windows/toolchain.cmake \
        -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON -DQUORVEL_BUILD_BENCH=OFF \
        -DQUORVEL_WINDOWS_DEPS="$deps" -DQUORVEL_LINUX_PROGRAM="$(pwd)/build/quorvel"
    cmake --build build-windows -j "$jobs" --target all windows_installer
    # The build's Wine prefix made before the tests start, not by two of them at once.
    local prefix status=0
    prefix="$(pwd)/build-windows/wine"
    cmake/windows/wine-run.sh "$prefix" "$deps/bin" wineboot --init
    WINEPREFIX="$prefix" wineserver -w
    ctest --test-dir build-windows --output-on-failure -j 2 </dev/null || status=$?
    # Nothing of Wine's left running after the stage.
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    return $status
}

run_stage release release_stage
run_stage debug debug_stage
run_stage asan asan_stage
if [[ "${QUORVEL_WINDOWS_STAGE:-1}" == 1 ]]; then
    run_stage windows windows_stage
fi
run_stage fuzz bash scripts/fuzz.sh 0
run_stage format bash scripts/check-format.sh

echo
echo "=== all stages passed"
printf '%s\n' "${timings[@]}"
