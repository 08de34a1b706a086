#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program under Wine's 64-bit loader: wine-run.sh WINEPREFIX DLL-FOLDER PROGRAM ARGS…
# The prefix is made on first use; Wine's own messages stay out of the program's output.
set -e
prefix=$1 dlls=$2
shift 2
loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=$(command -v wine64 || command -v wine)
export WINEPREFIX="$prefix" WINEDEBUG=${WINEDEBUG:--all} WINEPATH="Z:$(printf %s "$dlls" | tr / '\\')"
# No "install Mono/Gecko?" dialogs: nothing here needs them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# The Wine server stays up a while after each program, so the next one starts quickly.
wineserver -p30 2>/dev/null || true
exec "$loader" "$@"
