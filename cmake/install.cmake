# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package: the executable, the menu entry, icons,
# AppStream data, the manual page and the package's documents.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/identity.cmake)

set(QUORVEL_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)
set(QUORVEL_PACKAGING_BINARY ${PROJECT_BINARY_DIR}/packaging)

configure_file(${QUORVEL_PACKAGING_SOURCE}/quorvel.desktop.in
               ${QUORVEL_PACKAGING_BINARY}/${QUORVEL_APP_ID}.desktop @ONLY)
configure_file(${QUORVEL_PACKAGING_SOURCE}/quorvel.metainfo.xml.in
               ${QUORVEL_PACKAGING_BINARY}/${QUORVEL_APP_ID}.metainfo.xml @ONLY)
configure_file(${QUORVEL_PACKAGING_SOURCE}/quorvel.1.in
               ${QUORVEL_PACKAGING_BINARY}/quorvel.1 @ONLY)

# Debian wants the manual page and the changelog compressed, without a time stamp.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${QUORVEL_PACKAGING_BINARY}/quorvel.1.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${QUORVEL_PACKAGING_BINARY}/quorvel.1 > quorvel.1.gz
    DEPENDS ${QUORVEL_PACKAGING_BINARY}/quorvel.1
    WORKING_DIRECTORY ${QUORVEL_PACKAGING_BINARY}
    VERBATIM)
add_custom_command(OUTPUT ${QUORVEL_PACKAGING_BINARY}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${QUORVEL_PACKAGING_SOURCE}/changelog > changelog.gz
    DEPENDS ${QUORVEL_PACKAGING_SOURCE}/changelog
    WORKING_DIRECTORY ${QUORVEL_PACKAGING_BINARY}
    VERBATIM)
add_custom_target(quorvel_packaging_files ALL
    DEPENDS ${QUORVEL_PACKAGING_BINARY}/quorvel.1.gz ${QUORVEL_PACKAGING_BINARY}/changelog.gz)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORVEL_PACKAGING_BINARY}/${QUORVEL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUORVEL_PACKAGING_BINARY}/${QUORVEL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/appicon/quorvel_${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${QUORVEL_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/appicon/quorvel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUORVEL_APP_ID}.svg)
install(FILES ${QUORVEL_PACKAGING_BINARY}/quorvel.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUORVEL_PACKAGING_SOURCE}/copyright ${QUORVEL_PACKAGING_BINARY}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

#-------------------------------------------------------------------------------
# Debian package (cpack -G DEB, or scripts/package.sh).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quorvel")
set(CPACK_PACKAGE_VERSION ${QUORVEL_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel developers")
set(CPACK_PACKAGE_CONTACT "Quorvel developers <developers@quorvel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "deterministic password generator")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvel.org/")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quorvel never stores a password. For every account it keeps only the host,
the account name, the complexity, the length and the renewal dates, and
derives twenty candidate passwords, one per animal, from them and a master
key typed each time. The same inputs give the same passwords on every
machine.

The package holds the desktop application, with its menu entry, and the
console tool (quorvel --console).")
# Depends from the libraries the binary links (dpkg-shlibdeps: libcsv3 and libidn2-0 for the
# import from other programs among them), plus the X11
# libraries JUCE opens at run time, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxext6, libxinerama1, libxrandr2, libxcursor1, libxrender1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
