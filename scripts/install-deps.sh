#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Quorvel builds, runs and tests with; only what is missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkgconf ccache clang clang-format
    libssl-dev libsqlite3-dev zlib1g-dev libexpat1-dev libpq-dev postgresql openssl libgtest-dev juce-modules-source
    libcsv-dev nlohmann-json3-dev libidn2-dev
    fonts-open-sans fonts-jetbrains-mono
    python3 sqlite3 xvfb xauth xdotool xclip imagemagick x11-utils gdb faketime xsettingsd
    desktop-file-utils appstream groff-base man-db dpkg-dev lintian
    # What remakes the animal pictures (resources/animals/make_animals.py).
    librsvg2-bin python3-fonttools fonts-noto-color-emoji
    # The Windows program: cross compilers, zlib for them, Wine to test it, the installer's
    # maker and icon tool; tcl makes SQLite's amalgamation from Debian's source package.
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    wine wine64 nsis icoutils tcl
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
