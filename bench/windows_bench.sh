#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Figures of the Windows build, printed (never asserted):
#   the dependency build (warm: the cache as it is; cold with --cold: an empty cache and no
#   ccache), the Windows build (warm: nothing to do; cold with --cold: a fresh build folder,
#   no ccache), the installer's size, and complexity-1 and -2 generations of quorvel.com under
#   Wine against the Linux build in the same run (Wine's start included), as a ratio.
# Builds what is missing first (scripts/build.sh, scripts/package-windows.sh).
# usage: bench/windows_bench.sh [--cold] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
cold=0 runs=3
while [[ $# -gt 0 ]]; do
    case $1 in
        --cold) cold=1 ;;
        --runs) runs=$2; shift ;;
        *) echo "usage: $0 [--cold] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
jobs=$(nproc)

bash scripts/build.sh >/dev/null
bash scripts/package-windows.sh >/dev/null

calc() { awk "BEGIN { print $1 }"; }
seconds() { local started=$EPOCHREALTIME; "$@" >/dev/null 2>&1; calc "$EPOCHREALTIME - $started"; }

echo "== Dependency build (scripts/windows-deps.sh, -j$jobs)"
printf '%-34s %8.1f s\n' "warm (cache present)" "$(seconds bash scripts/windows-deps.sh --jobs "$jobs")"
if [[ $cold -eq 1 ]]; then
    empty=$(mktemp -d)
    # The downloaded sources are kept: the figure is the building.
    mkdir -p "$empty/sources" && cp -a "${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-windows/sources/." "$empty/sources/"
    printf '%-34s %8.1f s\n' "cold (empty cache, no ccache)" \
        "$(QUORVEL_WINDOWS_CACHE=$empty CCACHE_DISABLE=1 seconds bash scripts/windows-deps.sh --jobs "$jobs")"
    rm -rf "$empty"
fi

echo
echo "== Windows build (quorvel.com, quorvel.exe, installer)"
deps=$(bash scripts/windows-deps.sh | tail -n 1)
printf '%-34s %8.1f s\n' "warm (nothing changed)" \
    "$(seconds cmake --build build-windows -j "$jobs" --target windows_installer)"
if [[ $cold -eq 1 ]]; then
    fresh=$(mktemp -d)
    cmake -S . -B "$fresh" -G Ninja --toolchain cmake/windows/toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
        -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_WINDOWS_DEPS="$deps" >/dev/null
    printf '%-34s %8.1f s\n' "cold (fresh folder, no ccache)" \
        "$(CCACHE_DISABLE=1 seconds cmake --build "$fresh" -j "$jobs" --target windows_installer)"
    rm -rf "$fresh"
fi

echo
echo "== Installer"
for file in build-windows/package/Quorvel-*-setup.exe; do
    printf '%-34s %8.1f MB\n' "$(basename "$file")" "$(calc "$(stat -c %s "$file") / 1048576")"
done

echo
echo "== Generation, median of $runs runs (Wine's start included)"
wine_run=(cmake/windows/wine-run.sh "$(pwd)/build-windows/wine" "$deps/bin")
"${wine_run[@]}" build-windows/quorvel.com --console --version >/dev/null 2>&1 || true
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-12s %12s %12s %8s\n' "complexity" "Linux" "Wine" "ratio"
for complexity in 1 2; do
    arguments=(--console -h bench.example -a someone -r 2024-06-01 -c "$complexity" -l 16)
    linux=$(for _ in $(seq "$runs"); do seconds sh -c 'printf "key\nkey\n" | "$0" "$@"' build/quorvel "${arguments[@]}"; done | median)
    wine=$(for _ in $(seq "$runs"); do seconds sh -c 'printf "key\nkey\n" | "$0" "$@"' "${wine_run[@]}" build-windows/quorvel.com "${arguments[@]}"; done | median)
    printf '%-12s %10.2f s %10.2f s %7.2fx\n' "$complexity" "$linux" "$wine" "$(calc "$wine / $linux")"
done
