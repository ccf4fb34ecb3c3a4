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

# The programs the tests start, each after the variable that names it to them. A test program
# (brask_test_program's STARTS) or a CTest entry (brask_program_environment) gets the variables
# of the programs it starts and depends on those programs, and brask_tests on every one of them
# (the top CMakeLists.txt): no test starts a stale build, and a test that starts a program it
# did not name finds its variable unset and fails saying so. A program a test finds through a
# compile definition instead ($<TARGET_FILE:...>) must be a dependency of the target that carries
# the definition: add_dependencies on an INTERFACE library holds for every target linking it.
set(BRASK_TEST_PROGRAMS
    BRASK_BINARY=brask-launcher
    BRASK_FAKE_MICROSOFT=brask_fake_microsoft
    BRASK_FAKE_AUTH_SERVER=brask_fake_auth_server
    BRASK_FAKE_GAME_SERVICES=brask_fake_game_services
    BRASK_FAKE_CATALOGUE=brask_fake_catalogue
    BRASK_MAKE_WORLD=brask_make_world
    BRASK_FAKE_UPDATE=brask_fake_update
    BRASK_QUORREL_STANDIN=brask-quorrel)

# brask_program_environment(<variable>... | ALL [ENVIRONMENT <out>] [TARGETS <out>]): the
# environment entries ("VARIABLE=<program file>") of the named programs of BRASK_TEST_PROGRAMS,
# or of all of them, and their targets.
function(brask_program_environment)
  cmake_parse_arguments(ARG "" "ENVIRONMENT;TARGETS" "" ${ARGN})
  set(environment "")
  set(targets "")
  set(unknown ${ARG_UNPARSED_ARGUMENTS})
  list(REMOVE_ITEM unknown ALL)
  foreach(entry IN LISTS BRASK_TEST_PROGRAMS)
    string(REGEX REPLACE "=.*" "" variable "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" target "${entry}")
    if("ALL" IN_LIST ARG_UNPARSED_ARGUMENTS OR variable IN_LIST ARG_UNPARSED_ARGUMENTS)
      list(APPEND environment "${variable}=$<TARGET_FILE:${target}>")
      list(APPEND targets ${target})
      list(REMOVE_ITEM unknown ${variable})
    endif()
  endforeach()
  if(unknown)
    message(FATAL_ERROR "Not programs of BRASK_TEST_PROGRAMS: ${unknown}")
  endif()
  if(ARG_ENVIRONMENT)
    set(${ARG_ENVIRONMENT} "${environment}" PARENT_SCOPE)
  endif()
  if(ARG_TARGETS)
    set(${ARG_TARGETS} "${targets}" PARENT_SCOPE)
  endif()
endfunction()

# brask_test_program(<name> SOURCES ... DEPS ... [LABELS ...] [STARTS <variable>...]):
# brask_<name>_tests, its cases labelled `unit` unless LABELS says otherwise; part of
# brask_tests, and of brask_unit_tests when labelled `unit`. STARTS names the programs of
# BRASK_TEST_PROGRAMS its tests start: it depends on them, and its cases get their variables.
function(brask_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;STARTS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  set(target brask_${name}_tests)
  add_executable(${target} ${ARG_SOURCES} ${BRASK_LSAN_SUPPRESSIONS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} brask_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${BRASK_WARNINGS})
  brask_unity(${target})
  add_dependencies(brask_tests ${target})
  set(environment "")
  if(ARG_STARTS)
    brask_program_environment(${ARG_STARTS} ENVIRONMENT environment TARGETS started)
    add_dependencies(${target} ${started})
  endif()
  if(ARG_LABELS STREQUAL "unit")
    add_dependencies(brask_unit_tests ${target})
    brask_discover_suites(${target} "${environment}")
  else()
    # The discovered cases get their properties through a script that splits every list: one
    # variable is all the environment it carries. Name further programs by compile definitions.
    list(LENGTH environment variables)
    if(variables GREATER 1)
      message(FATAL_ERROR "${target}: a test program whose cases are discovered one by one "
                          "starts one program of BRASK_TEST_PROGRAMS at most (${ARG_STARTS})")
    endif()
    set(properties LABELS "${ARG_LABELS}")
    if(environment)
      list(APPEND properties ENVIRONMENT "${environment}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties}
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# brask_discover_suites(<test program> <environment>): CTest runs each suite of a unit test
# program as one entry (`ctest -R <Suite>`; its cases with `--gtest_filter`), labelled `unit`,
# with that environment. A sanitizer process takes longer to start and end than most unit cases
# take to run, so one process per case spent most of the unit tests' time starting. End-to-end
# and slow programs keep an entry per case, so that `ctest -j` spreads their long cases.
function(brask_discover_suites target environment)
  set(prefix "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(GENERATE OUTPUT "${prefix}_suites_include.cmake" CONTENT
"set(BRASK_SUITES_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(BRASK_SUITES_LIST [==[${prefix}_suites.cmake]==])
set(BRASK_SUITES_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(BRASK_SUITES_LABELS unit)
set(BRASK_SUITES_ENVIRONMENT [==[${environment}]==])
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
