# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows program: quorvel.com is the whole program, a console program, so that cmd.exe
# and PowerShell wait for its commands and it reads the master key from their console (and
# "quorvel" typed there finds .com before .exe); quorvel.exe, a small GUI program, starts it
# without a console window for Explorer, the Start menu and the log-in entry.
include(${PROJECT_SOURCE_DIR}/cmake/identity.cmake)

set_target_properties(quorvel PROPERTIES SUFFIX ".com")
add_executable(quorvel_starter WIN32 ${PROJECT_SOURCE_DIR}/app/shell/Starter_windows.cpp)
set_target_properties(quorvel_starter PROPERTIES OUTPUT_NAME quorvel)
target_link_options(quorvel_starter PRIVATE -municode)
add_dependencies(quorvel quorvel_starter)

# Nothing of the C and C++ run-time libraries to ship: linked in. libpq stays a DLL (the only
# form PostgreSQL builds it in for Windows); it goes beside the program.
foreach(target quorvel quorvel_starter)
    target_link_options(${target} PRIVATE -static)
endforeach()

# The icon, from the pictures the Linux menu uses, made at build time.
find_program(QUORVEL_ICOTOOL icotool REQUIRED)
set(QUORVEL_ICON_PNGS "")
foreach(size 16 32 48 64 128)
    list(APPEND QUORVEL_ICON_PNGS ${PROJECT_SOURCE_DIR}/resources/appicon/quorvel_${size}.png)
endforeach()
set(QUORVEL_ICO ${PROJECT_BINARY_DIR}/windows/quorvel.ico)
add_custom_command(OUTPUT ${QUORVEL_ICO}
    COMMAND ${QUORVEL_ICOTOOL} -c -o ${QUORVEL_ICO} ${QUORVEL_ICON_PNGS}
            # The largest size is kept as PNG inside the icon, as Windows does it.
            -r ${PROJECT_SOURCE_DIR}/resources/appicon/quorvel_256.png
    DEPENDS ${QUORVEL_ICON_PNGS} ${PROJECT_SOURCE_DIR}/resources/appicon/quorvel_256.png
    COMMENT "Making the Windows icon"
    VERBATIM)
add_custom_target(quorvel_windows_icon DEPENDS ${QUORVEL_ICO})

string(REPLACE "." "," QUORVEL_VERSION_COMMAS "${QUORVEL_VERSION}")
set(QUORVEL_MANIFEST ${PROJECT_BINARY_DIR}/windows/quorvel.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvel.manifest.in ${QUORVEL_MANIFEST} @ONLY)
foreach(target quorvel quorvel_starter)
    get_target_property(name ${target} OUTPUT_NAME)
    get_target_property(suffix ${target} SUFFIX)
    if(NOT name)
        set(name ${target})
    endif()
    if(NOT suffix)
        set(suffix ".exe")
    endif()
    set(QUORVEL_FILE_NAME ${name}${suffix})
    set(rc ${PROJECT_BINARY_DIR}/windows/${target}.rc)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvel.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${QUORVEL_ICO};${QUORVEL_MANIFEST}")
    target_sources(${target} PRIVATE ${rc})
    add_dependencies(${target} quorvel_windows_icon)
endforeach()

# libpq.dll beside the programs, so that they and the tests run from the build folder.
find_file(QUORVEL_LIBPQ_DLL libpq.dll PATH_SUFFIXES bin lib REQUIRED)
add_custom_command(TARGET quorvel POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORVEL_LIBPQ_DLL} $<TARGET_FILE_DIR:quorvel>
    VERBATIM)
set(QUORVEL_WINDOWS_RUNTIME_FILES ${QUORVEL_LIBPQ_DLL})

# For scripts/package-windows.sh: the version the installer carries.
file(WRITE ${PROJECT_BINARY_DIR}/windows/version.txt "${QUORVEL_VERSION}\n")

# The installer (NSIS): the target windows_installer, or bash scripts/package-windows.sh.
find_program(QUORVEL_MAKENSIS makensis)
if(QUORVEL_MAKENSIS)
    set(stage ${PROJECT_BINARY_DIR}/package/stage)
    set(QUORVEL_INSTALLER ${PROJECT_BINARY_DIR}/package/Quorvel-${QUORVEL_VERSION}-setup.exe)
    set(script ${PROJECT_SOURCE_DIR}/packaging/windows/quorvel.nsi)
    # Notepad reads CR LF.
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    string(REPLACE "\n" "\r\n" licence "${licence}")
    file(WRITE ${stage}/LICENSE.txt "${licence}")
    add_custom_command(OUTPUT ${QUORVEL_INSTALLER}
        COMMAND ${CMAKE_STRIP} -o ${stage}/quorvel.com $<TARGET_FILE:quorvel>
        COMMAND ${CMAKE_STRIP} -o ${stage}/quorvel.exe $<TARGET_FILE:quorvel_starter>
        COMMAND ${CMAKE_STRIP} -o ${stage}/libpq.dll ${QUORVEL_LIBPQ_DLL}
        COMMAND ${QUORVEL_MAKENSIS} -V2 -NOCD -DVERSION=${QUORVEL_VERSION} -DSTAGE=${stage}
                -DICON=${QUORVEL_ICO} -DLICENSE_FILE=${stage}/LICENSE.txt -DOUTFILE=${QUORVEL_INSTALLER}
                ${script}
        DEPENDS quorvel quorvel_starter ${QUORVEL_ICO} ${script} ${PROJECT_SOURCE_DIR}/LICENSE
        COMMENT "Making the installer"
        VERBATIM)
    add_custom_target(windows_installer DEPENDS ${QUORVEL_INSTALLER})
endif()
