# SPDX-License-Identifier: GPL-3.0-or-later
# JUCE from Debian's juce-modules-source, compiled once into a static library that the
# application, the tests and the benchmarks all link.
# Also when cross-compiling: JUCE's CMake package and its juceaide are the build machine's
# (in its multiarch folder, which a search for another target skips), its modules are
# sources compiled for the target.
if(CMAKE_CROSSCOMPILING AND NOT JUCE_DIR)
    file(GLOB QUORVEL_HOST_JUCE_DIRS /usr/lib/*/cmake/JUCE-7.0.5)
    list(GET QUORVEL_HOST_JUCE_DIRS 0 JUCE_DIR)
endif()
find_package(JUCE 7.0.5 CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)

add_library(juce_shared STATIC)
target_link_libraries(juce_shared
    PRIVATE juce::juce_gui_extra
    PUBLIC  juce::juce_recommended_config_flags)
if(WIN32)
    # Debian's JUCE has its bundled image libraries removed: the cross-built ones stand in.
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    find_package(ZLIB REQUIRED)
    target_link_libraries(juce_shared PUBLIC PNG::PNG JPEG::JPEG ZLIB::ZLIB)
    target_compile_definitions(juce_shared PUBLIC
        # The program is a console program that hides its console for the desktop: JUCE's
        # entry then takes (argc, argv) as on Linux.
        _CONSOLE
        # Windows 10 APIs (clipboard formats, console modes) are declared.
        _WIN32_WINNT=0x0A00 WINVER=0x0A00)
    # JUCE's JPEG loader expects jpeglib's "boolean" inside its own namespace.
    target_compile_options(juce_shared PRIVATE
        -include ${PROJECT_SOURCE_DIR}/cmake/windows/jpeg_boolean.h)
else()
    target_link_libraries(juce_shared PUBLIC
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
target_compile_definitions(juce_shared
    PUBLIC  JUCE_WEB_BROWSER=0 JUCE_USE_CURL=1 JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_DISPLAY_SPLASH_SCREEN=0
            # Debug builds would print JUCE's version on stderr at start, before the
            # program's own output.
            JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    INTERFACE $<TARGET_PROPERTY:juce_shared,COMPILE_DEFINITIONS>)
# SYSTEM: warnings inside JUCE's headers are JUCE's, not the project's.
target_include_directories(juce_shared SYSTEM INTERFACE $<TARGET_PROPERTY:juce::juce_gui_extra,INTERFACE_INCLUDE_DIRECTORIES>)
set_target_properties(juce_shared PROPERTIES POSITION_INDEPENDENT_CODE ON)
