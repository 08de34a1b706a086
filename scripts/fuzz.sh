#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the import's libFuzzer targets with clang, AddressSanitizer and UBSan in build-fuzz/,
# then runs each over the seed corpus and the kept regression files.
#
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  fuzzing time per target (default 60); 0 only runs every corpus file once
#   TARGET   fuzz_export_reader, fuzz_import_file (default: both)
#
# New inputs go to build-fuzz/corpus/TARGET, crashes, hangs and memory blow-ups to
# build-fuzz/artifacts/; copy those into tests/store/fuzz/regressions/, where the
# ordinary test suite imports each of them. The status is not 0 when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(fuzz_export_reader fuzz_import_file)

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang is needed (apt-get install clang)" >&2
    exit 1
fi

fuzz=tests/store/fuzz
CC=clang CXX=clang++ cmake -S "$fuzz" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j 2 --target "${targets[@]}"

mkdir -p build-fuzz/artifacts
status=0
for target in "${targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$target"
    options=(-dict="$fuzz/export.dict" -max_len=65536 -timeout=10 -rss_limit_mb=2560
             -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1)

    if [[ "$seconds" -eq 0 ]]; then
        options+=(-runs=0)
    else
        options+=(-max_total_time="$seconds")
    fi

    echo "== $target"
    "build-fuzz/$target" "${options[@]}" "build-fuzz/corpus/$target" "$fuzz/seeds" "$fuzz/regressions" \
        || status=1
done
exit $status
