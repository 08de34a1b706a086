# SPDX-License-Identifier: GPL-3.0-or-later
# The program's name and version, for every platform's packaging.
include_guard(GLOBAL)

# One reverse-DNS id names the menu entry, the icons, the AppStream component and
# the autostart entry the program writes.
set(QUORVEL_APP_ID "org.quorvel.Quorvel")

# The version the desktop application reports is the package's version.
set(QUORVEL_VERSION_SOURCE ${PROJECT_SOURCE_DIR}/app/shell/Application.h)
file(STRINGS ${QUORVEL_VERSION_SOURCE} QUORVEL_VERSION_LINE REGEX "getApplicationVersion")
string(REGEX MATCH "\"([0-9]+\\.[0-9]+\\.[0-9]+)\"" QUORVEL_VERSION_MATCH "${QUORVEL_VERSION_LINE}")
if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "No version found in ${QUORVEL_VERSION_SOURCE}")
endif()
set(QUORVEL_VERSION ${CMAKE_MATCH_1})
set(QUORVEL_RELEASE_DATE "2026-12-14")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVEL_VERSION_SOURCE})

target_compile_definitions(quorvel_app PRIVATE QUORVEL_APP_ID="${QUORVEL_APP_ID}")
# "quorvel --version" names the same version.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/cli/CommandLine.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/cli
             APPEND PROPERTY COMPILE_DEFINITIONS QUORVEL_VERSION="${QUORVEL_VERSION}")
