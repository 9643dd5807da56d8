# The Windows package: a .zip of skeldarn.exe, the README and the manual as
# plain text with DOS line ends, all in one folder.
find_program(GROFF groff REQUIRED)
set(manualText ${CMAKE_BINARY_DIR}/skeldarn-manual.txt)
add_custom_command(
  OUTPUT ${manualText}
  COMMAND sh -c "GROFF_NO_SGR=1 '${GROFF}' -man -Tascii -P-c -P-b -P-u \"$0\" | sed 's/$/\\r/' > \"$1\""
          ${CMAKE_SOURCE_DIR}/man/skeldarn.1 ${manualText}
  DEPENDS ${CMAKE_SOURCE_DIR}/man/skeldarn.1
  VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${manualText})

install(TARGETS skeldarn RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES ${manualText} DESTINATION . RENAME MANUAL.TXT)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME skeldarn)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
