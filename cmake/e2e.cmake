# End-to-end runners (e2e/*.py) in CTest.
#
#   sarvex_e2e_tests(PREFIX COMMAND script.py ARGS... [LIST_ARGS ARGS...] [PROPERTIES ...])
#
# Each test function of the runner becomes an entry of its own, PREFIX.NAME (NAME without its
# "test_"), which runs that one test (--test test_NAME) in a program instance of its own and
# passes or fails by the runner's exit code. The names come from the runner itself (script.py
# LIST_ARGS --list) when CMake configures: they depend on the sources only, not on anything built,
# so they are known here and `ctest -N` shows them at once; and since a change to any e2e/*.py
# configures again, a new test is registered without being named twice.
function(sarvex_e2e_tests prefix)
  cmake_parse_arguments(PARSE_ARGV 1 e2e "" "" "COMMAND;LIST_ARGS;PROPERTIES")
  list(GET e2e_COMMAND 0 script)
  execute_process(COMMAND /usr/bin/python3 ${script} ${e2e_LIST_ARGS} --list
                  OUTPUT_VARIABLE names RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR names STREQUAL "")
    message(FATAL_ERROR "${script} ${e2e_LIST_ARGS} --list did not list its tests")
  endif()
  file(GLOB runners ${PROJECT_SOURCE_DIR}/e2e/*.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${runners})
  string(REPLACE "\n" ";" names "${names}")
  foreach(name IN LISTS names)
    string(REGEX REPLACE "^test_" "" short "${name}")
    add_test(NAME ${prefix}.${short} COMMAND /usr/bin/python3 ${e2e_COMMAND} --test ${name})
    set_tests_properties(${prefix}.${short} PROPERTIES ${e2e_PROPERTIES})
  endforeach()
endfunction()
