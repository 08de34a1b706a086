#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The randomized sync model over many seeds, for before a release: random machines
# merging, renewing, editing, deleting and syncing against a private PostgreSQL, each
# seed checked for machines in step (see tests/store/sync/test_sync_model.cpp).
#
# usage: scripts/sync-soak.sh [SEEDS] [FIRST] [MACHINES] [ROUNDS]
#   SEEDS     how many seeds (default 500)
#   FIRST     the first seed (default: a random one, printed)
#   MACHINES  stores per seed (default 3)
#   ROUNDS    rounds of random work per seed (default 8)
#
# Builds the sync tests in build/ (release preset). The first failing seed stops the run
# and prints itself, how to replay it, and what its machines did; the status is then 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seeds=${1:-500}
first=${2:-$(( (RANDOM << 15 | RANDOM) % 1000000 + 1 ))}
machines=${3:-3}
rounds=${4:-8}

[[ -f build/CMakeCache.txt ]] || cmake --preset release >/dev/null
cmake --build build -j 2 --target quorvel_sync_tests

echo "sync-soak: $seeds seeds from $first, $machines machines, $rounds rounds"
QUORVEL_SYNC_MODEL_SEED=$first QUORVEL_SYNC_MODEL_SEEDS=$seeds \
QUORVEL_SYNC_MODEL_MACHINES=$machines QUORVEL_SYNC_MODEL_ROUNDS=$rounds \
    build/tests/store/quorvel_sync_tests --gtest_filter='SyncModel.Replay'
