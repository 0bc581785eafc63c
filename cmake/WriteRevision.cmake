# cmake -DSOURCE_DIR=... -DOUTPUT=... -P WriteRevision.cmake
# Writes OUTPUT, a header defining RIVU_REVISION: the git revision of SOURCE_DIR ("1a2b3c4d5e",
# with "-modified" when tracked files have uncommitted changes), or "unknown" outside a git
# checkout. Runs at every build; the file is rewritten only when the revision changed, so
# that an unchanged revision rebuilds nothing. Git is asked without optional locks: a build
# never holds the index lock that someone's git command in the same checkout may need.
find_package(Git QUIET)
set(revision "unknown")
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} --no-optional-locks -C ${SOURCE_DIR} rev-parse --short=10 HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND NOT head STREQUAL "")
    set(revision "${head}")
    execute_process(
      COMMAND ${GIT_EXECUTABLE} --no-optional-locks -C ${SOURCE_DIR}
              status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 OR NOT changes STREQUAL "")
      string(APPEND revision "-modified")
    endif()
  endif()
endif()
set(text "// Written by cmake/WriteRevision.cmake at build time.\n#define RIVU_REVISION \"${revision}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
