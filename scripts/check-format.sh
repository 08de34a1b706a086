#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lists the tracked C++ files that clang-format would change under the repository's
# .clang-format files, and fails when there is any. `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
    echo "check-format: $clang_format not found (bash scripts/install-deps.sh installs it)" >&2
    exit 2
fi

unformatted=()
while IFS= read -r -d '' file; do
    if ! "$clang_format" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done < <(git ls-files -z -- '*.h' '*.hpp' '*.c' '*.cpp')

if [[ ${#unformatted[@]} -gt 0 ]]; then
    echo "Not formatted (${#unformatted[@]} files):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi
echo "All C++ files are formatted."
