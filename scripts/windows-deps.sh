#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the libraries the Windows program links, from Debian's own source packages
# (the same versions as the Linux build's -dev packages), for x86_64-w64-mingw32:
#   OpenSSL 3 (static, legacy algorithms built in), SQLite, expat, libjpeg-turbo, libpng,
#   libcsv, libidn2 (static, with its own copy of the libunistring parts it uses),
#   libpq (a DLL: PostgreSQL builds it no other way on Windows).
# zlib comes ready-made from libz-mingw-w64-dev.
#
# Each library is built once into a folder named after its source version and recipe
# revision under the cache (default ~/.cache/quorvel-windows); the libraries are then put
# together in one prefix named after all of them. A second run finds everything and only
# prints that prefix, the last line of standard output. Logs go to standard error.
#
# Usage: scripts/windows-deps.sh [--jobs N]
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$(pwd)

jobs=$(nproc)
if [[ ${1:-} == --jobs ]]; then
    jobs=$2
fi

cache=${QUORVEL_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-windows}
host=x86_64-w64-mingw32
toolchain=$checkout/cmake/windows/toolchain.cmake
mkdir -p "$cache"

log() { echo "windows-deps: $*" >&2; }

#==============================================================================
# Debian's sources through apt, with a list folder of its own: the machine's apt set-up
# (which may list no deb-src at all) stays as it is. The lists are read again once a day.
apt_dir=$cache/apt
apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
)

prepare_apt()
{
    if [[ -f $apt_dir/updated && -z $(find "$apt_dir/updated" -mmin +1440) ]]; then
        return
    fi
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
    : >"$apt_dir/sources.list"
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        if [[ $file == *.sources ]]; then
            # deb822: the same entries for sources, Debian's archive only.
            awk 'BEGIN { RS = ""; ORS = "\n\n" } /URIs:.*debian/ { sub(/Types: deb/, "Types: deb-src"); print }' \
                "$file" >"$apt_dir/parts/$(basename "$file")"
        else
            grep -E '^deb .*debian' "$file" | sed 's/^deb /deb-src /' >>"$apt_dir/sources.list" || true
        fi
    done
    log "reading Debian's source lists"
    if apt-get "${apt_options[@]}" update -q >&2; then
        touch "$apt_dir/updated"
    elif [[ -f $apt_dir/updated ]]; then
        log "the archive is out of reach: using the lists read before"
    else
        exit 1
    fi
}

# The versions of a source package in the archive, newest first (security updates included).
source_versions()
{
    local versions=() version i j
    mapfile -t versions < <(apt-cache "${apt_options[@]}" showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u)
    for ((i = 0; i < ${#versions[@]}; i++)); do
        for ((j = i + 1; j < ${#versions[@]}; j++)); do
            if dpkg --compare-versions "${versions[j]}" gt "${versions[i]}"; then
                version=${versions[i]} versions[i]=${versions[j]} versions[j]=$version
            fi
        done
    done
    [[ ${#versions[@]} -gt 0 ]] || { log "no source package $1"; exit 1; }
    printf '%s\n' "${versions[@]}"
}

prepare_apt

# name, source package, recipe revision (raise it when a recipe below changes).
libraries=(
    "openssl openssl 1"
    "sqlite sqlite3 1"
    "expat expat 1"
    "jpeg libjpeg-turbo 1"
    "png libpng1.6 1"
    "csv libcsv 1"
    "idn2 libidn2 1"
    "pq postgresql-15 2"
)

# ccache under the cross compilers' own names, so every build system below uses it unasked.
ccache_bin=$cache/ccache-bin
mkdir -p "$ccache_bin"
for tool in gcc-posix g++-posix; do
    ln -sf "$(command -v ccache)" "$ccache_bin/$host-$tool"
done
export PATH=$ccache_bin:$PATH
export CCACHE_BASEDIR=$cache
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres

# Fetches the source package's files unless they are here; fails when the archive lacks one.
download_source()
{
    local package=$1 version=$2
    local downloads=$cache/sources/$package-${version//:/_}
    ls "$downloads"/*.dsc >/dev/null 2>&1 && return
    mkdir -p "$downloads.partial"
    if (cd "$downloads.partial" && apt-get "${apt_options[@]}" source --download-only -q "$package=$version" >&2); then
        mv "$downloads.partial" "$downloads"
    else
        rm -rf "$downloads.partial"
        return 1
    fi
}

# Unpacks the source package (Debian's patches applied) into a fresh folder.
unpack_source()
{
    local package=$1 version=$2 folder=$3
    rm -rf "$folder"
    mkdir -p "$(dirname "$folder")"
    dpkg-source --no-check -x "$cache/sources/$package-${version//:/_}"/*.dsc "$folder" >&2
}

#==============================================================================
# Recipes: each builds the source in the current folder into $1.

build_openssl()
{
    local prefix=$1
    # no-module: the legacy provider (MD4, CAST5, Blowfish…) inside libcrypto, nothing to
    # load at run time.
    ./Configure mingw64 no-shared no-module no-tests --prefix="$prefix" --libdir=lib >&2
    # One top-level target per make: two race each other under -j.
    make -j"$build_jobs" build_libs >&2
    make install_dev >&2
}

build_sqlite()
{
    local prefix=$1
    # The amalgamation is generated by host tools (tclsh), then cross-compiled.
    (mkdir -p native && cd native && CC=gcc AR=ar RANLIB=ranlib ../configure -q >&2 && make sqlite3.c >&2)
    mkdir -p "$prefix/include" "$prefix/lib"
    # The options Debian's own package is built with, where they change behaviour.
    $CC -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA \
        -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
        -DSQLITE_OMIT_LOAD_EXTENSION -c native/sqlite3.c -o sqlite3.o
    $AR rcs "$prefix/lib/libsqlite3.a" sqlite3.o
    cp native/sqlite3.h native/sqlite3ext.h "$prefix/include/"
}

build_expat()
{
    local prefix=$1
    cd expat
    # Debian's patches test "#if XML_DTD == 1"; expat's CMake would define it empty.
    sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' expat_config.h.cmake
    cmake_library "$prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
    grep -q '^#define XML_DTD 1$' build-windows/expat_config.h
}

cmake_library()
{
    local prefix=$1
    shift
    cmake -S . -B build-windows -G Ninja --toolchain "$toolchain" -DQUORVEL_WINDOWS_DEPS="" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >&2
    cmake --build build-windows -j "$build_jobs" >&2
    cmake --install build-windows >&2
}

build_jpeg()
{
    local prefix=$1
    cmake_library "$prefix" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # Code that defines JPEG_INTERNALS (JUCE's loader) also includes the internal header.
    cp jpegint.h "$prefix/include/"
}

build_png()
{
    local prefix=$1
    cmake_library "$prefix" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include
}

build_csv()
{
    local prefix=$1
    # One C file and its header: compiled directly.
    mkdir -p "$prefix/include" "$prefix/lib"
    $CC -O2 -c libcsv.c -o libcsv.o
    $AR rcs "$prefix/lib/libcsv.a" libcsv.o
    cp csv.h "$prefix/include/"
}

build_idn2()
{
    local prefix=$1
    # The library alone. The MinGW sysroot has no libunistring, so configure takes the copy
    # of the parts libidn2 needs that its source ships, and links it into libidn2.a.
    ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static \
        --disable-nls --disable-doc --disable-valgrind-tests --without-libiconv-prefix >&2
    grep -q '^HAVE_LIBUNISTRING = no$' lib/Makefile
    local dir
    for dir in gl unistring lib; do
        make -j"$build_jobs" -C $dir >&2
    done
    make -C lib install >&2
    make install-pkgconfigDATA >&2
    # libtool's record names the build folder; nothing here reads it.
    rm -f "$prefix/lib/libidn2.la"
}

build_pq()
{
    local prefix=$1 openssl=$2
    # Only the client library is needed; the server's optional parts stay out. The server's
    # time-zone data is not built either (cross-built, it would need zic, which is not on a
    # normal user's PATH).
    ./configure -q --host=$host --prefix="$prefix" --without-readline --without-icu --without-zlib \
        --with-system-tzdata=/usr/share/zoneinfo \
        --with-ssl=openssl --with-includes="$openssl/include" --with-libraries="$openssl/lib" \
        LIBS="-lws2_32 -lgdi32 -lcrypt32 -luser32 -ladvapi32" \
        LDFLAGS="-static-libgcc" >&2
    make -j"$build_jobs" -C src/interfaces/libpq >&2
    make -C src/interfaces/libpq install >&2
    make -C src/include install >&2
    # The server headers are of no use to a client.
    rm -rf "$prefix/include/postgresql/server"
}

#==============================================================================
# Each library at the newest version the archive serves in full (a mirror may lack the
# newest security update's files); a version built before is taken as it is.
declare -A folder_of version_of
for entry in "${libraries[@]}"; do
    read -r name package revision <<<"$entry"
    for version in $(source_versions "$package"); do
        candidate=$cache/libs/$name-${version//:/_}-r$revision
        if [[ -f $candidate/.built ]] || download_source "$package" "$version"; then
            folder_of[$name]=$candidate version_of[$name]=$version
            break
        fi
        log "$package $version: not in the archive, trying an older version"
    done
    [[ -n ${folder_of[$name]:-} ]] || { log "no version of $package could be fetched"; exit 1; }
done

build_library()
{
    local name=$1 package=$2 jobs=$3
    local folder=${folder_of[$name]} version=${version_of[$name]}
    [[ -f $folder/.built ]] && return
    log "building $package $version"
    local started=$SECONDS work=$cache/work/$name
    rm -rf "$folder"
    unpack_source "$package" "$version" "$work"
    # In a process of its own, so that the recipe stops at its first failing step.
    (
        set -e
        cd "$work"
        build_jobs=$jobs
        "build_$name" "$folder" "${folder_of[openssl]}"
    ) >"$cache/work/$name.log" 2>&1 &
    wait $! || {
        tail -n 40 "$cache/work/$name.log" >&2
        log "building $package failed; the whole log: $cache/work/$name.log"
        return 1
    }
    touch "$folder/.built"
    rm -rf "$work" "$cache/work/$name.log"
    log "built $package in $((SECONDS - started)) s"
}

# libpq needs OpenSSL; the others need nothing of each other and build meanwhile, one job
# each beside OpenSSL's.
pids=()
for entry in "${libraries[@]}"; do
    read -r name package revision <<<"$entry"
    case $name in
        pq) ;;
        openssl) build_library "$name" "$package" "$jobs" & pids+=($!) ;;
        *) build_library "$name" "$package" 1 & pids+=($!) ;;
    esac
done
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
[[ $failed -eq 0 ]] || exit 1
build_library pq postgresql-15 "$jobs"

folders=()
for entry in "${libraries[@]}"; do
    read -r name package revision <<<"$entry"
    folders+=("${folder_of[$name]}")
done

# One prefix for them all, named after every library's key.
combined_key=$(printf '%s\n' "${folders[@]##*/}" | sha256sum | cut -c1-16)
prefix=$cache/prefix-$combined_key
if [[ ! -f $prefix/.complete ]]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    for folder in "${folders[@]}"; do
        cp -a "$folder/." "$prefix/"
        # Paths written at install time (pkg-config, CMake files) move with the files.
        # (A library without such files is no failure: grep's status 1 is not one here.)
        { grep -rlF "$folder" "$prefix" --include='*.pc' --include='*.cmake' --include='*-config' || [[ $? -eq 1 ]]; } |
            xargs -r sed -i "s|$folder|$prefix|g"
    done
    rm -f "$prefix/.built"
    printf '%s\n' "${folders[@]##*/}" >"$prefix/versions.txt"
    touch "$prefix/.complete"
fi
echo "$prefix"
