# SPDX-License-Identifier: GPL-3.0-or-later
# tavik_add_test(NAME SOURCES ... [THREAD] [PLAIN] [LIBS ...])
# Builds a GoogleTest executable linked to the engine and registers its tests
# with ctest. THREAD marks tests that exercise concurrency: only these are
# built in the ThreadSanitizer configuration. PLAIN marks tests with cases a
# sanitizer build cannot run (they skip there): only these are built in the
# configuration of TAVIK_PLAIN_TESTS_ONLY (the plain leg of tools/test.sh,
# which runs every test that configuration has).
find_package(GTest REQUIRED)
include(GoogleTest)

set(TAVIK_TEST_DATA_DIR ${CMAKE_SOURCE_DIR}/tests/data)
set(TAVIK_TOOLS_DIR ${CMAKE_SOURCE_DIR}/tools)
set(TAVIK_TEST_CONFIG_DIR ${CMAKE_BINARY_DIR}/test-config)
file(MAKE_DIRECTORY ${TAVIK_TEST_CONFIG_DIR})

function(tavik_add_test name)
  cmake_parse_arguments(T "THREAD;PLAIN" "" "SOURCES;LIBS" ${ARGN})
  if(TAVIK_THREAD_TESTS_ONLY AND NOT T_THREAD)
    return()
  endif()
  if(TAVIK_PLAIN_TESTS_ONLY AND NOT T_PLAIN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE tavik_engine tavik_testsupport GTest::gtest GTest::gtest_main ${T_LIBS})
  # No test can reach the online services (see tests/support/offline_services.cpp).
  target_link_libraries(${name} PRIVATE tavik_offline_services)
  target_compile_definitions(${name} PRIVATE
    TAVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAVIK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TAVIK_TOOLS_DIR="${TAVIK_TOOLS_DIR}")
  # One label per test: "thread" for the concurrency tests, "engine" otherwise.
  set(label engine)
  if(T_THREAD)
    set(label thread)
  endif()
  # Every test starts from an empty settings folder of its own build tree,
  # never the user's saved choices; tests of the settings file set their own.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT 300 ENVIRONMENT "XDG_CONFIG_HOME=${TAVIK_TEST_CONFIG_DIR}")
endfunction()
