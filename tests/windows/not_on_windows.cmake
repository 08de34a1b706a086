# SPDX-License-Identifier: GPL-3.0-or-later
# What the Windows build does not run, each with the reason: the one list. The test programs
# appear in CTest's summary as "Disabled"; the GoogleTest cases are left out of discovery.
# Everything else runs under Wine.

set(QUORVEL_NOT_ON_WINDOWS_PROGRAMS
    "console_cli|drives the console on a POSIX pseudo-terminal with job control (Ctrl-Z, SIGHUP, SIGTSTP), which Windows has not"
    "cli_commands|the key at a POSIX pseudo-terminal, descriptors passed by fork, HOME as the store's place (tests/windows runs the commands)"
    "cli_with_desktop|a real desktop under Xvfb driven through X11"
    "desktop|the desktop's component and real-window suites are built for X11 (the Windows desktop test runs its own, and the services' Windows side has its own suite, quorvel_services_windows_tests)"
    "sync_suites|each test starts PostgreSQL as its system user with runuser (tests/windows syncs the Windows program with a server over TCP)"
    "packaging|the Debian package, menu entry and manual page"
    "layering|the include rules are the same source on every system: checked by the Linux build"
)

set(QUORVEL_NOT_ON_WINDOWS_CASES
    "AlgorithmsDeathTest.*|hide OpenSSL's legacy module through OPENSSL_MODULES, and the Windows build has it inside libcrypto, nothing to hide"
    "DatabaseLocation.LivesInQuorvelFolderUnderTheUsersConfigFolder|isolates itself through HOME, while Windows takes the folder from the user's profile (tests/windows checks %APPDATA%\\Quorvel)"
    "DatabaseOpen.FirstOpenCreatesExactlyTheSchemaAndSixDefaultGroups|isolates itself through HOME (tests/windows lists the six groups of a new Windows store)"
    "SettingsStore.*|isolate themselves through HOME (tests/windows checks %APPDATA%\\Quorvel V1)"
)

# Checks that Wine cannot show, made only on Windows itself (the cases run, without them).
set(QUORVEL_NOT_UNDER_WINE_CHECKS
    "PrivateFileWindows.*: the protected flag and SYSTEM's absence|Wine derives a file's access list from its Unix mode: SYSTEM always shows and no protected flag is kept (checked under Wine: the user alone besides SYSTEM, no Everyone or Users)"
    "PrivateFileWindows.ANewFolderIsTheUsersAloneAndPassesThatOnToWhatIsMadeInside: the inherited list of a file made inside|Wine gives a new file the access of its umask, not the folder's inheritable entries"
    "windows_console: closing the console window|Wine's console on a terminal cannot be closed as a window, the same handler serves Ctrl-C, which is tested"
    "DisableCoreDumps.*: Windows Error Reporting itself|Wine has none, the test shows the crash never reaches the system's crash handling, which under Wine is its debugger"
    "ClipboardWindows.*: clipboard history and cloud clipboard honouring the marks|Wine has neither, the test reads back the formats and values Windows is handed"
)
foreach(entry IN LISTS QUORVEL_NOT_UNDER_WINE_CHECKS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 reason)
    message(STATUS "Not under Wine: ${name}: ${reason}")
endforeach()

# Test files of the store's program left out of its Windows build.
set(QUORVEL_NOT_ON_WINDOWS_STORE_SOURCES test_private_files.cpp)
message(STATUS "Not on Windows: tests/store/test_private_files.cpp: POSIX file modes and umask (owner-only access lists on Windows are tested with the Windows platform code)")

set(filter "")
foreach(entry IN LISTS QUORVEL_NOT_ON_WINDOWS_CASES)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 reason)
    message(STATUS "Not on Windows: ${name}: ${reason}")
    string(APPEND filter ":${name}")
endforeach()
string(SUBSTRING "${filter}" 1 -1 filter)
# Discovery under Wine: the first start makes the Wine prefix, slow on a busy machine.
set(QUORVEL_GTEST_OPTIONS TEST_FILTER "-${filter}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300)

foreach(entry IN LISTS QUORVEL_NOT_ON_WINDOWS_PROGRAMS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 reason)
    message(STATUS "Not on Windows: ${name}: ${reason}")
    add_test(NAME not_on_windows.${name} COMMAND ${CMAKE_COMMAND} -E echo "${reason}")
    set_tests_properties(not_on_windows.${name} PROPERTIES DISABLED TRUE LABELS windows)
endforeach()
