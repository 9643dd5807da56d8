# skeldarn_short_wait: the program again, but for its waits (a locked file,
# a silent device), which are SKELDARN_SHORT_WAIT_SECONDS instead of ten
# seconds. The tests that sit out waits run it, so that they take seconds,
# not minutes; one test per host still runs the real program's full wait.
# Built for the tests alone: never installed, never packaged.
set(SKELDARN_SHORT_WAIT_SECONDS 2 CACHE STRING "The test-only program's lock and device waits, in seconds")
set(shortWaits SKELDARN_LOCK_WAIT_SECONDS=${SKELDARN_SHORT_WAIT_SECONDS}
               SKELDARN_DEVICE_WAIT_SECONDS=${SKELDARN_SHORT_WAIT_SECONDS})

# A copy of a library of the program, built from the same sources with the
# same settings, and the short waits.
function(skeldarn_short_wait_copy target)
  get_target_property(sources ${target} SOURCES)
  add_library(${target}_short_wait STATIC ${sources})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES
                   INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_LIBRARIES INTERPROCEDURAL_OPTIMIZATION)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${target}_short_wait PROPERTY ${property} "${value}")
    endif()
  endforeach()
  target_compile_definitions(${target}_short_wait PRIVATE ${shortWaits})
endfunction()
skeldarn_short_wait_copy(app)
skeldarn_short_wait_copy(platform)

add_executable(skeldarn_short_wait app/main.cpp)
foreach(property POSITION_INDEPENDENT_CODE LINK_OPTIONS INTERPROCEDURAL_OPTIMIZATION)
  get_target_property(value skeldarn ${property})
  if(value)
    set_property(TARGET skeldarn_short_wait PROPERTY ${property} "${value}")
  endif()
endforeach()
target_compile_definitions(skeldarn_short_wait PRIVATE ${shortWaits})
target_link_libraries(skeldarn_short_wait PRIVATE app_short_wait platform_short_wait skeldarn_warnings skeldarn_hardening
                      skeldarn_sanitize skeldarn_fuzz)
