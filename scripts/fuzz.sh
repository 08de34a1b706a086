#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the import's libFuzzer targets with clang, AddressSanitizer and UBSan in build-fuzz/,
# then runs each over the seed corpus and the kept regression files: the export file's
# reader and import (seeds/, regressions/), and the reader of each other program's export
# format (foreign/FORMAT/, seeds and regressions in one).
#
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  fuzzing time per target (default 60); 0 only runs every corpus file once
#   TARGET   fuzz_export_reader, fuzz_import_file, fuzz_foreign_firefox, fuzz_foreign_chromium,
#            fuzz_foreign_keepassxc_csv, fuzz_foreign_keepass_xml, fuzz_foreign_bitwarden (default: all)
#
# New inputs go to build-fuzz/corpus/TARGET, crashes, hangs and memory blow-ups to
# build-fuzz/artifacts/; copy those into tests/store/fuzz/regressions/ (or foreign/FORMAT/),
# where the ordinary test suite reads each of them. The status is not 0 when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
foreign_formats=(firefox chromium keepassxc_csv keepass_xml bitwarden)
if [[ ${#targets[@]} -eq 0 ]]; then
    targets=(fuzz_export_reader fuzz_import_file)
    for format in "${foreign_formats[@]}"; do
        targets+=("fuzz_foreign_$format")
    done
fi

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
    case "$target" in
        fuzz_foreign_*)
            corpora=("$fuzz/foreign/${target#fuzz_foreign_}")
            dictionary="$fuzz/foreign.dict" ;;
        *)
            corpora=("$fuzz/seeds" "$fuzz/regressions")
            dictionary="$fuzz/export.dict" ;;
    esac
    options=(-dict="$dictionary" -max_len=65536 -timeout=10 -rss_limit_mb=2560
             -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1)

    if [[ "$seconds" -eq 0 ]]; then
        options+=(-runs=0)
    else
        options+=(-max_total_time="$seconds")
    fi

    echo "== $target"
    "build-fuzz/$target" "${options[@]}" "build-fuzz/corpus/$target" "${corpora[@]}" || status=1
done
exit $status
