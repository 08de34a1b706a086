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

# The Wine server and the services the first program starts (services.exe, plugplay…) live on
# after it, holding the streams they were started with: a caller waiting for the end of our
# output (ctest, a test's pipe) would wait for them too. So a new server is started, and its
# services brought up, here, on none of our streams; under a lock, so that two programs
# started at once do not both take the first one's part. The server stays up a while after
# each program (QUORVEL_WINE_LINGER seconds, 30 unless set), so the next one starts quickly.
mkdir -p "$prefix"
exec 9>"$prefix/.wine-run.lock"
flock 9
if wineserver -p"${QUORVEL_WINE_LINGER:-30}" </dev/null >/dev/null 2>&1 9>&-; then
    "$loader" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
fi
flock -u 9
exec 9>&-
exec "$loader" "$@"
