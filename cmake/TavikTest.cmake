# tavik_add_test(NAME SOURCES ... [THREAD] [LIBS ...])
# Builds a GoogleTest executable linked to the engine and registers its tests
# with ctest. THREAD marks tests that exercise concurrency: only these are
# built in the ThreadSanitizer configuration.
find_package(GTest REQUIRED)
include(GoogleTest)

set(TAVIK_TEST_DATA_DIR ${CMAKE_SOURCE_DIR}/tests/data)
set(TAVIK_TOOLS_DIR ${CMAKE_SOURCE_DIR}/tools)

function(tavik_add_test name)
  cmake_parse_arguments(T "THREAD" "" "SOURCES;LIBS" ${ARGN})
  if(TAVIK_THREAD_TESTS_ONLY AND NOT T_THREAD)
    return()
  endif()
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE tavik_engine tavik_testsupport GTest::gtest GTest::gtest_main ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    TAVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAVIK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TAVIK_TOOLS_DIR="${TAVIK_TOOLS_DIR}")
  # One label per test: gtest_discover_tests splits a list value into
  # separate arguments, which would drop the second label. ctest -L takes a
  # regular expression, so -L thread and -L engine both find "engine-thread".
  set(labels engine)
  if(T_THREAD)
    set(labels engine-thread)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()
