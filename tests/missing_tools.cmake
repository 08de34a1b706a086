# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for a test whose programs were not found when the build was configured.
message(FATAL_ERROR "not run: ${MISSING} not found; install them (bash scripts/install-deps.sh) and configure again")
