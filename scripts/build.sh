#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds Quorvel (Release) into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths relative to the checkout, so ccache serves a clone in another folder too.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
cmake --preset release
cmake --build --preset release -j "$(nproc)"
