# castora_add_test(name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable in build/tests, registered with CTest test by test.
# Label "display" marks tests that need the X server, "netns" those that bind
# sockets; scripts/test-env.sh provides both for every test run.
find_package(GTest REQUIRED)
include(GoogleTest)

function(castora_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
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
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
endfunction()
