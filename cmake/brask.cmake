# brask_component(<name> SOURCES ... [DEPS ...] [TESTS ...] [TEST_DEPS ...])
# Builds the static library brask_<name> and, when TESTS are given, the test
# program brask_<name>_tests whose cases CTest discovers before running them.
function(brask_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  add_library(brask_${name} STATIC ${ARG_SOURCES})
  target_include_directories(brask_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(brask_${name} PUBLIC ${ARG_DEPS})
  target_compile_options(brask_${name} PRIVATE ${BRASK_WARNINGS})
  if(ARG_TESTS)
    brask_test_program(${name} SOURCES ${ARG_TESTS} DEPS brask_${name} ${ARG_TEST_DEPS})
  endif()
endfunction()

# brask_test_program(<name> SOURCES ... DEPS ...): brask_<name>_tests.
function(brask_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(brask_${name}_tests ${ARG_SOURCES} ${BRASK_LSAN_SUPPRESSIONS})
  target_link_libraries(brask_${name}_tests PRIVATE ${ARG_DEPS} brask_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(brask_${name}_tests PRIVATE ${BRASK_WARNINGS})
  gtest_discover_tests(brask_${name}_tests DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "BRASK_BINARY=$<TARGET_FILE:brask-launcher>"
                       DISCOVERY_TIMEOUT 60)
endfunction()
