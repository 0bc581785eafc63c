# rivu_add_test(NAME LABEL unit|net|gui [THREADED] SOURCES ... LIBS ... [ENV VAR=VALUE ...]
#               [TIMEOUT s])
# Builds one GoogleTest program and registers each of its tests with CTest under the label.
# THREADED marks programs whose tests exercise more than one thread: their label becomes
# "<label>-thread", which `ctest -L <label>` and `ctest -L thread` both select (labels are
# matched as regular expressions); the sanitizer run builds them under TSan.
# ISOLATED programs (those that start a launcher which hands over to a new one and ends
# processes) run in a PID namespace of their own when the build runs as root, so that nothing
# they end can be outside the test; without root they rely on the hand-over ending only the
# launcher it replaces.
# Trees that rivu-patch publishes in tests are laid out without the addresses that never change
# (RIVU_PATCH_NO_IMMUTABLE=1), as older publishers laid them out, unless the program says
# IMMUTABLE_TREES: those tests follow the live paths a player asks for.
# Tests are listed when CTest runs (not at build time), so GUI tests need no display to build.
include(GoogleTest)
execute_process(COMMAND id -u OUTPUT_VARIABLE RIVU_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(RIVU_UNSHARE unshare)
if(RIVU_UID STREQUAL "0" AND RIVU_UNSHARE)
  set(RIVU_PID_NAMESPACE ${RIVU_UNSHARE} -pf --mount-proc)
endif()
function(rivu_add_test name)
  cmake_parse_arguments(T "THREADED;ISOLATED;IMMUTABLE_TREES" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(T_THREADED)
    set(T_LABEL "${T_LABEL}-thread")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_IMMUTABLE_TREES)
    list(APPEND T_ENV RIVU_PATCH_NO_IMMUTABLE=1)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    RIVU_SOURCE_DIR="${PROJECT_SOURCE_DIR}" RIVU_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_ISOLATED AND RIVU_PID_NAMESPACE)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${RIVU_PID_NAMESPACE})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${T_ENV}")
endfunction()

# rivu_test_costs(TEST SECONDS [TEST SECONDS ...]), once per directory, after the rivu_add_test
# calls that make the tests: the seconds the long tests of this directory take (roughly, in
# the plain build). `ctest -j` starts the costliest tests first, so that its runs end together;
# a build folder whose tests never ran has no recorded times (Testing/Temporary/CTestCostData)
# and would otherwise start them in file order, the longest last. Tests a build does not have
# are passed over.
function(rivu_test_costs)
  set(script "cmake_policy(PUSH)\ncmake_policy(SET CMP0064 NEW)\n")
  while(ARGN)
    list(POP_FRONT ARGN test seconds)
    string(APPEND script
      "if(TEST [=[${test}]=])\n  set_tests_properties([=[${test}]=] PROPERTIES COST ${seconds})\nendif()\n")
  endwhile()
  string(APPEND script "cmake_policy(POP)\n")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/rivu_test_costs.cmake")
  file(WRITE "${file}" "${script}")
  # Read by CTest after the test lists of the programs above (gtest_discover_tests).
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
