# The Windows build's tests, run under Wine through the cross-compiling
# emulator. GoogleTest is built here from its sources (Debian's source
# package by default).
set(SKELDARN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source folder, for the Windows tests")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${SKELDARN_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# A main of its own: a crash must fail the test, never look like a pass.
set_property(TARGET gtest_main PROPERTY SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win32_test_main.cpp)
include(GoogleTest)

add_executable(win32_platform_tests win32_error_table_test.cpp win32_names_test.cpp win32_os_test.cpp)
target_link_libraries(win32_platform_tests PRIVATE fileio platform test_warnings GTest::gtest GTest::gtest_main)
gtest_discover_tests(win32_platform_tests DISCOVERY_TIMEOUT 120)

add_executable(win32_end_to_end_tests win32_end_to_end_test.cpp win32_console_test.cpp)
target_link_libraries(win32_end_to_end_tests PRIVATE platform test_warnings GTest::gtest GTest::gtest_main)
target_compile_definitions(win32_end_to_end_tests PRIVATE SKELDARN_BINARY="$<TARGET_FILE:skeldarn>")
add_dependencies(win32_end_to_end_tests skeldarn)
gtest_discover_tests(win32_end_to_end_tests DISCOVERY_TIMEOUT 120)
