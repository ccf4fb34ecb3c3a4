# brask_unity(<target>): the target's files compiled BRASK_UNITY_BATCH to a translation unit, so
# the headers they share are read once a batch. Names a file keeps to itself must then differ from
# those of every other file of the target.
function(brask_unity target)
  if(BRASK_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${BRASK_UNITY_BATCH})
    # A file's own types used by its own classes are fine; in a batch GCC takes them for a
    # header's and warns.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# brask_component(<name> SOURCES ... [DEPS ...] [TESTS ...] [TEST_DEPS ...] [TEST_LABELS ...])
# Builds the static library brask_<name> and, when TESTS are given, the test
# program brask_<name>_tests whose cases CTest discovers before running them.
function(brask_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;TESTS;TEST_DEPS;TEST_LABELS" ${ARGN})
  add_library(brask_${name} STATIC ${ARG_SOURCES})
  target_include_directories(brask_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(brask_${name} PUBLIC ${ARG_DEPS})
  target_compile_options(brask_${name} PRIVATE ${BRASK_WARNINGS})
  brask_unity(brask_${name})
  if(ARG_TESTS)
    brask_test_program(${name} SOURCES ${ARG_TESTS} DEPS brask_${name} ${ARG_TEST_DEPS}
                       LABELS ${ARG_TEST_LABELS})
  endif()
endfunction()

# brask_test_program(<name> SOURCES ... DEPS ... [LABELS ...]): brask_<name>_tests, its cases
# labelled `unit` unless LABELS says otherwise; part of brask_tests, and of brask_unit_tests when
# labelled `unit`. The programs it starts are its own dependencies (add_dependencies).
function(brask_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(brask_${name}_tests ${ARG_SOURCES} ${BRASK_LSAN_SUPPRESSIONS})
  target_link_libraries(brask_${name}_tests PRIVATE ${ARG_DEPS} brask_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(brask_${name}_tests PRIVATE ${BRASK_WARNINGS})
  brask_unity(brask_${name}_tests)
  add_dependencies(brask_tests brask_${name}_tests)
  if(ARG_LABELS STREQUAL "unit")
    add_dependencies(brask_unit_tests brask_${name}_tests)
    brask_discover_suites(brask_${name}_tests)
  else()
    gtest_discover_tests(brask_${name}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "BRASK_BINARY=$<TARGET_FILE:brask-launcher>"
                                    LABELS "${ARG_LABELS}"
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# brask_discover_suites(<test program>): CTest runs each suite of a unit test program as one
# entry (`ctest -R <Suite>`; its cases with `--gtest_filter`), labelled `unit`. A sanitizer
# process takes longer to start and end than most unit cases take to run, so one process per case
# spent most of the unit tests' time starting. End-to-end and slow programs keep an entry per
# case, so that `ctest -j` spreads their long cases.
function(brask_discover_suites target)
  set(prefix "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(GENERATE OUTPUT "${prefix}_suites_include.cmake" CONTENT
"set(BRASK_SUITES_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(BRASK_SUITES_LIST [==[${prefix}_suites.cmake]==])
set(BRASK_SUITES_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(BRASK_SUITES_LABELS unit)
set(BRASK_SUITES_ENVIRONMENT [==[BRASK_BINARY=$<TARGET_FILE:brask-launcher>]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${prefix}_suites_include.cmake")
endfunction()

# brask_library_digest(<source variable> LIBRARY <module target> SYMBOL <namespace>::<name>
#                      [DIGEST <hex>] [COMMENT <text>])
# A source defining SYMBOL as the lower-case hexadecimal SHA-256 of the library the program
# loads: DIGEST when given (a released library's), otherwise the digest of the module built
# from LIBRARY (the in-tree stand-in). The digest is part of the program, never a setting.
function(brask_library_digest out_var)
  cmake_parse_arguments(ARG "" "LIBRARY;SYMBOL;DIGEST;COMMENT" "" ${ARGN})
  string(REGEX REPLACE ".*::" "" stem "${ARG_SYMBOL}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp)
  if(ARG_DIGEST)
    set(digest_input -DDIGEST=${ARG_DIGEST})
    set(digest_depends "")
  else()
    set(digest_input -DLIBRARY=$<TARGET_FILE:${ARG_LIBRARY}>)
    set(digest_depends ${ARG_LIBRARY})
  endif()
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} ${digest_input} -DSYMBOL=${ARG_SYMBOL} -DOUTPUT=${source}
            -P ${PROJECT_SOURCE_DIR}/cmake/library_digest.cmake
    DEPENDS ${digest_depends} ${PROJECT_SOURCE_DIR}/cmake/library_digest.cmake
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()
