# The Windows package: a .zip of skeldarn.exe (stripped, with a version
# resource), its Windows manual, its Windows README and the copyright, all
# plain text with DOS line ends, in one folder, and a sample job in
# examples\job.

# A version resource, compiled apart: the C++ warning flags mean nothing to
# the resource compiler.
set(versionResource ${CMAKE_BINARY_DIR}/skeldarn_version.o)
configure_file(${CMAKE_SOURCE_DIR}/packaging/skeldarn.rc.in ${CMAKE_BINARY_DIR}/skeldarn.rc @ONLY)
add_custom_command(
  OUTPUT ${versionResource}
  COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${CMAKE_BINARY_DIR}/skeldarn.rc -o ${versionResource}
  DEPENDS ${CMAKE_BINARY_DIR}/skeldarn.rc
  VERBATIM)
set_source_files_properties(${versionResource} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
target_sources(skeldarn PRIVATE ${versionResource})
# No symbols or debug sections: they were two thirds of the file, and held
# the build's paths.
target_link_options(skeldarn PRIVATE -s)

# Each text with CR LF line ends, whatever the source has.
configure_file(${CMAKE_SOURCE_DIR}/man/MANUAL.TXT.in ${CMAKE_BINARY_DIR}/MANUAL.TXT.lf @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/man/README.TXT.in ${CMAKE_BINARY_DIR}/README.TXT.lf @ONLY)
set(windowsTexts)
foreach(pair "${CMAKE_BINARY_DIR}/MANUAL.TXT.lf|MANUAL.TXT" "${CMAKE_BINARY_DIR}/README.TXT.lf|README.TXT"
             "${CMAKE_SOURCE_DIR}/packaging/copyright|COPYRIGHT.TXT")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  set(text ${CMAKE_BINARY_DIR}/package-text/${name})
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package-text
    COMMAND sh -c "sed 's/\\r*$/\\r/' \"$0\" > \"$1\"" ${source} ${text}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND windowsTexts ${text})
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${windowsTexts})

install(TARGETS skeldarn RUNTIME DESTINATION .)
install(FILES ${windowsTexts} DESTINATION .)
# A job folder to start from: the bundled example, already with DOS line ends.
install(FILES ${CMAKE_SOURCE_DIR}/example/SKELDARN.CFG ${CMAKE_SOURCE_DIR}/example/SKELDARN.DAT
              ${CMAKE_SOURCE_DIR}/example/source.txt DESTINATION examples/job)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME skeldarn)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
