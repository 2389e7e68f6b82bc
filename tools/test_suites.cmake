# Read by ctest when it starts (see vc_test_suites in the top CMakeLists.txt):
# one test PREFIX.SUITE per test suite of a GoogleTest program, running that
# suite's tests in one process. The program lists its tests again only when it
# is newer than the last listing.
cmake_policy(VERSION 3.25)

function(vc_add_test_suites program prefix listing)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "EXCLUDE;ENVIRONMENT")
  if(NOT EXISTS "${program}")
    # Not built: a test that fails, naming it.
    add_test("${prefix}.NOT_BUILT" "${program}")
    return()
  endif()
  if(NOT EXISTS "${listing}" OR NOT "${listing}" IS_NEWER_THAN "${program}")
    execute_process(COMMAND "${program}" --gtest_list_tests
      OUTPUT_VARIABLE tests ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${program} --gtest_list_tests failed (${status}): ${errors}")
    endif()
    file(WRITE "${listing}" "${tests}")
  endif()
  # A suite's line starts in the first column and ends with a full stop, before
  # any "  # TypeParam = ..." note; its tests' lines are indented. gtest_main
  # greets first.
  file(STRINGS "${listing}" lines REGEX "^[^ ]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Running main\\(\\) from ")
      continue()
    endif()
    if(NOT line MATCHES "^([^ ]+)\\.( .*)?$")
      message(FATAL_ERROR "${program}: unexpected line in its test list: ${line}")
    endif()
    set(suite "${CMAKE_MATCH_1}")
    if(suite IN_LIST arg_EXCLUDE)
      continue()
    endif()
    add_test("${prefix}.${suite}" "${program}" "--gtest_filter=${suite}.*")
    if(arg_ENVIRONMENT)
      set_tests_properties("${prefix}.${suite}" PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
  endforeach()
endfunction()
