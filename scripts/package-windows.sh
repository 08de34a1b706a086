#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Windows program on this Debian machine, and its installer:
#   build-windows/package/Quorvel-<version>-setup.exe
# The libraries come from scripts/windows-deps.sh (built once, then taken from its cache).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
jobs=$(nproc)

deps=$(bash scripts/windows-deps.sh --jobs "$jobs" | tail -n 1)
cmake -S . -B build-windows -G Ninja --toolchain cmake/windows/toolchain.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON -DQUORVEL_BUILD_BENCH=OFF \
    -DQUORVEL_WINDOWS_DEPS="$deps"
cmake --build build-windows -j "$jobs" --target windows_installer

installer=$(ls build-windows/package/Quorvel-*-setup.exe)
echo "$installer ($(du -h "$installer" | cut -f1))"
