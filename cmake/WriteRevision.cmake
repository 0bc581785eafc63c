# cmake -DSOURCE_DIR=... -DOUTPUT=... -P WriteRevision.cmake
# Writes OUTPUT, a header defining RIVU_REVISION: the git revision of SOURCE_DIR ("1a2b3c4",
# with "-modified" when the tree has uncommitted changes), or "unknown" outside a git
# checkout. Runs at every build; the file is rewritten only when the revision changed, so
# that an unchanged revision rebuilds nothing.
find_package(Git QUIET)
set(revision "unknown")
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --abbrev=10 --dirty=-modified
    OUTPUT_VARIABLE described RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND NOT described STREQUAL "")
    set(revision "${described}")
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
