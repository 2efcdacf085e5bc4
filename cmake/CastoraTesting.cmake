# castora_add_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT seconds])
# One GoogleTest executable in build/tests, registered with CTest test by test.
# Label "display" marks tests that need the X server, "netns" those that bind
# sockets; scripts/test-env.sh provides both for every test run.
# Tests on the one shared screen run one at a time (a window of one test could
# cover what another reads back); LOCKS names further shared things, such as
# the program's fixed ports, that only one test may hold at a time.
find_package(GTest REQUIRED)
include(GoogleTest)

function(castora_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Test discovery passes properties as one flat list, so each property keeps
  # a single value: the labels are joined into one, and every test that needs
  # the screen or a shared fixed resource takes the one lock "exclusive".
  list(JOIN T_LABELS "+" label)
  if(NOT label)
    set(label plain)
  endif()
  set(lock_property "")
  if("display" IN_LIST T_LABELS OR T_LOCKS)
    set(lock_property RESOURCE_LOCK exclusive)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CASTORA_TEST_BIN_DIR}
    BUILD_RPATH "${CASTORA_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    CASTORA_BIN_DIR="${CASTORA_BIN_DIR}"
    CASTORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CASTORA_TEST_BIN_DIR}
    PROPERTIES LABELS ${label} ${lock_property} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_MODE PRE_TEST)
endfunction()
