# Run by CTest before it tests (the include file brask_discover_suites writes sets the
# BRASK_SUITES_* variables): one entry per suite of a unit test program, running that suite's
# cases in one process. The suites are listed again only when the program is newer than the list.
if(NOT EXISTS "${BRASK_SUITES_PROGRAM}")
  # As for a program that was never built: an entry that fails and names it.
  add_test("${BRASK_SUITES_PROGRAM}_NOT_BUILT" "${BRASK_SUITES_PROGRAM}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${BRASK_SUITES_LIST}" OR "${BRASK_SUITES_PROGRAM}" IS_NEWER_THAN "${BRASK_SUITES_LIST}")
  execute_process(COMMAND "${BRASK_SUITES_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${BRASK_SUITES_DIRECTORY}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                  TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${BRASK_SUITES_PROGRAM} failed (${result}):\n"
                        "${listing}${errors}")
  endif()
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    # A suite's line is its name and a dot at the start ("Prefix/Suite." for a parameterised
    # one, maybe followed by a comment); its cases follow, indented.
    if(line MATCHES "^([^ #]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND content
             "add_test([==[${suite}]==] [==[${BRASK_SUITES_PROGRAM}]==] "
             "[==[--gtest_filter=${suite}.*]==])\n"
             "set_tests_properties([==[${suite}]==] PROPERTIES "
             "WORKING_DIRECTORY [==[${BRASK_SUITES_DIRECTORY}]==] "
             "ENVIRONMENT [==[${BRASK_SUITES_ENVIRONMENT}]==] "
             "LABELS [==[${BRASK_SUITES_LABELS}]==])\n")
    endif()
  endforeach()
  file(WRITE "${BRASK_SUITES_LIST}" "${content}")
endif()
include("${BRASK_SUITES_LIST}")
