# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads: std::thread and
# std::mutex need them). Test programs run through Wine.
#   cmake -B build-windows --toolchain cmake/windows/toolchain.cmake \
#         -DQUORVEL_WINDOWS_DEPS="$(bash scripts/windows-deps.sh)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUORVEL_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_HOST}-windres)
set(CMAKE_AR ${QUORVEL_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUORVEL_MINGW_HOST}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${QUORVEL_MINGW_HOST}-strip CACHE FILEPATH "")

# The libraries scripts/windows-deps.sh built; empty while it builds them.
set(QUORVEL_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_HOST} ${QUORVEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries first: zlib has an import library too, and the program ships no zlib DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

if(QUORVEL_WINDOWS_DEPS)
    # pkg-config must not answer with the build machine's own libraries.
    set(ENV{PKG_CONFIG_LIBDIR} ${QUORVEL_WINDOWS_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
endif()

# Nothing of the C and C++ run-time libraries to ship (libstdc++, libgcc, winpthread): every
# program, tests included, links them in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine's 64-bit loader runs the test programs (ctest, test discovery), in a Wine prefix of the
# build's own, finding libpq.dll in the libraries' prefix.
if(CMAKE_BINARY_DIR)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine ${QUORVEL_WINDOWS_DEPS}/bin)
endif()
