# SPDX-License-Identifier: GPL-3.0-or-later
# One warning policy for every target the project defines. JUCE's own code keeps its
# own: juce_shared is left out and its headers reach our targets as system headers.
option(QUORVEL_WERROR "Treat warnings in the project's own code as errors" OFF)

add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE
    -Wall -Wextra -Wshadow
    $<$<BOOL:${QUORVEL_WERROR}>:-Werror>)

# The generation core and its tests also refuse silent narrowing: a truncated count or
# byte there changes passwords.
add_library(quorvel_core_warnings INTERFACE)
target_link_libraries(quorvel_core_warnings INTERFACE quorvel_warnings)
target_compile_options(quorvel_core_warnings INTERFACE -Wconversion)

# Links the policy to every compiled target defined in `directory` and below: targets
# in the folders listed after CONVERSION_CHECKED (relative to the project root) get
# quorvel_core_warnings, the others quorvel_warnings. Left out: juce_shared and the data
# libraries juce_add_binary_data generates, which are JUCE's code.
function(quorvel_apply_warnings directory)
    cmake_parse_arguments(ARG "" "" "CONVERSION_CHECKED" ${ARGN})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${directory})
    set(policy quorvel_warnings)
    if(folder IN_LIST ARG_CONVERSION_CHECKED)
        set(policy quorvel_core_warnings)
    endif()

    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(sources ${target} SOURCES)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           AND NOT target STREQUAL "juce_shared"
           AND NOT sources MATCHES "/juce_binarydata_")
            target_link_libraries(${target} PRIVATE ${policy})
        endif()
    endforeach()

    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        quorvel_apply_warnings(${subdirectory} CONVERSION_CHECKED ${ARG_CONVERSION_CHECKED})
    endforeach()
endfunction()
