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
target_link_libraries(win32_platform_tests PRIVATE fileio platform test_warnings skeldarn_sanitize skeldarn_fuzz
                      GTest::gtest GTest::gtest_main)
gtest_discover_tests(win32_platform_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)

add_executable(win32_end_to_end_tests win32_end_to_end_test.cpp win32_console_test.cpp win32_waits_test.cpp
                                      win32_long_names_test.cpp win32_check_test.cpp win32_check_agreement_test.cpp
                                      win32_code_pages_test.cpp)
target_link_libraries(win32_end_to_end_tests PRIVATE platform test_warnings skeldarn_sanitize skeldarn_fuzz
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(win32_end_to_end_tests PRIVATE SKELDARN_BINARY="$<TARGET_FILE:skeldarn>"
                           SKELDARN_SHORT_WAIT_BINARY="$<TARGET_FILE:skeldarn_short_wait>"
                           SKELDARN_SHORT_WAIT_SECONDS=${SKELDARN_SHORT_WAIT_SECONDS})
add_dependencies(win32_end_to_end_tests skeldarn skeldarn_short_wait)
# The console test needs a terminal for Wine to make the console: it runs in
# one below, not here.
gtest_discover_tests(win32_end_to_end_tests DISCOVERY_TIMEOUT 120 TEST_FILTER -Win32Console.*:Win32CodePage.*
                     PROPERTIES TIMEOUT 300 COST 5)
# The code page tests once per code page, which Wine takes from the locale.
foreach(row IN ITEMS "65001 hi_IN.UTF-8" "932 ja_JP.UTF-8" "936 zh_CN.UTF-8" "949 ko_KR.UTF-8" "950 zh_TW.UTF-8")
  separate_arguments(row)
  list(GET row 0 page)
  list(GET row 1 locale)
  add_test(NAME Win32CodePage.OneNameIsOneFile.${page} COMMAND win32_end_to_end_tests --gtest_filter=Win32CodePage.*)
  set_tests_properties(Win32CodePage.OneNameIsOneFile.${page} PROPERTIES TIMEOUT 300
                       ENVIRONMENT "LC_ALL=${locale};SKELDARN_CODE_PAGE=${page}")
endforeach()
add_test(NAME Win32Console.InATerminal
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_console_in_terminal.sh
                 ${CMAKE_SOURCE_DIR}/scripts/wine-run ${SKELDARN_WINE_PREFIX}
                 $<TARGET_FILE:win32_end_to_end_tests> $<TARGET_FILE:skeldarn>)
set_tests_properties(Win32Console.InATerminal PROPERTIES TIMEOUT 120)

add_test(NAME Win32HostFifo.ASilentWriterEndsInTime
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_host_fifo_test.sh $<TARGET_FILE:skeldarn>
                 ${CMAKE_SOURCE_DIR}/scripts/wine-run ${SKELDARN_WINE_PREFIX}
                 $<TARGET_FILE:skeldarn_short_wait> ${SKELDARN_SHORT_WAIT_SECONDS})
set_tests_properties(Win32HostFifo.ASilentWriterEndsInTime PROPERTIES TIMEOUT 200)

add_test(NAME Win32PlantedLinks.AreNeverFollowed
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_planted_links_test.sh $<TARGET_FILE:skeldarn>
                 ${CMAKE_SOURCE_DIR}/scripts/wine-run ${SKELDARN_WINE_PREFIX})
set_tests_properties(Win32PlantedLinks.AreNeverFollowed PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# Both builds on one folder, when the stage names the Linux build's program.
add_executable(win32_lock_holder win32_lock_holder.cpp)
target_link_libraries(win32_lock_holder PRIVATE platform test_warnings skeldarn_sanitize skeldarn_fuzz)
if(SKELDARN_LINUX_BINARY)
  add_test(NAME Win32BothBuilds.OnOneFolder
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32_both_builds_test.sh ${SKELDARN_LINUX_BINARY}
                   $<TARGET_FILE:skeldarn> $<TARGET_FILE:win32_lock_holder> ${CMAKE_SOURCE_DIR}/scripts/wine-run
                   ${SKELDARN_WINE_PREFIX})
  set_tests_properties(Win32BothBuilds.OnOneFolder PROPERTIES TIMEOUT 300)
endif()
