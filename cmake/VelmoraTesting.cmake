# Test helpers: one line per test executable.
#
#   add_velmora_test(<name> SOURCES <files...> [LIBS <targets...>])
#
# Native tests link GoogleTest's main; Windows tests link our own test main
# (error boxes off, a crash exits non-zero) and run under Wine through the
# cross-compiling emulator.
find_package(GTest REQUIRED)

function(add_velmora_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_test_program_log ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(WIN32)
    target_link_libraries(${name} PRIVATE velmora_test_main_win32)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
