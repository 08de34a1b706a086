# Tests of the groups list, the credentials table, the search field, the
# auto-complete field, the group editor and the export and import actions: real
# components over a real temporary database, under Xvfb for the alert windows.
add_executable(quorvel_lists_tests
    lists_test_main.cpp
    test_auto_complete.cpp
    test_credentials_table.cpp
    test_export_import_actions.cpp
    test_group_editor.cpp
    test_groups_list.cpp
    test_search_chain.cpp
    test_site_table.cpp
)
target_link_libraries(quorvel_lists_tests PRIVATE quorvel_app GTest::gtest)

find_program(LISTS_XVFB_RUN xvfb-run)
if(LISTS_XVFB_RUN)
    add_test(NAME app_lists
             COMMAND ${LISTS_XVFB_RUN} -a -s "-screen 0 1280x800x24 -nolisten tcp" $<TARGET_FILE:quorvel_lists_tests>)
else()
    add_test(NAME app_lists COMMAND quorvel_lists_tests)
endif()
set_tests_properties(app_lists PROPERTIES TIMEOUT 300)

# The real-window test: its own Xvfb, the quorvel executable, sqlite3 and zlib.
find_package(Python3 COMPONENTS Interpreter)
find_program(LISTS_SQLITE3 sqlite3)
if(Python3_FOUND AND LISTS_SQLITE3)
    add_test(NAME app_lists_window
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/lists_window_test.py
                     $<TARGET_FILE:quorvel> ${CMAKE_CURRENT_BINARY_DIR}/lists_window_shots)
    set_tests_properties(app_lists_window PROPERTIES TIMEOUT 180)
endif()
