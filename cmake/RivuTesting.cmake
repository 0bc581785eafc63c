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
# Tests are listed when CTest runs (not at build time), so GUI tests need no display to build.
include(GoogleTest)
execute_process(COMMAND id -u OUTPUT_VARIABLE RIVU_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(RIVU_UNSHARE unshare)
if(RIVU_UID STREQUAL "0" AND RIVU_UNSHARE)
  set(RIVU_PID_NAMESPACE ${RIVU_UNSHARE} -pf --mount-proc)
endif()
function(rivu_add_test name)
  cmake_parse_arguments(T "THREADED;ISOLATED" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(T_THREADED)
    set(T_LABEL "${T_LABEL}-thread")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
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
