# SPDX-License-Identifier: GPL-3.0-or-later
# nlohmann's JSON is headers alone: the build machine's Debian package serves the Windows
# build too. Its CMake package names /usr/include, where the build machine's C library
# headers would come before MinGW's; the compiler gets a copy of the JSON headers alone.
if(NOT nlohmann_json_DIR)
    set(nlohmann_json_DIR /usr/share/cmake/nlohmann_json)
endif()
find_package(nlohmann_json 3 CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)

get_target_property(QUORVEL_HOST_JSON_DIRS nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_path(QUORVEL_HOST_JSON_INCLUDE nlohmann/json.hpp
    PATHS ${QUORVEL_HOST_JSON_DIRS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(QUORVEL_JSON_COPY ${CMAKE_BINARY_DIR}/json-headers)
file(COPY ${QUORVEL_HOST_JSON_INCLUDE}/nlohmann DESTINATION ${QUORVEL_JSON_COPY})
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${QUORVEL_JSON_COPY})
