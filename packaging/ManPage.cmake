# cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DOUTPUT=....1.gz
#       [-DHELP_OPTION=...] [-DVERSION_STRING=...] -P ManPage.cmake
# Makes a program's manual page from its --help and --version with help2man, then gzips it
# (-9n: no name or time stamp, the same bytes for the same page). help2man makes the help's
# last block, "Exit status:", a sub-section; it becomes the page's EXIT STATUS section (and
# rivu-update's "JSON events:" its JSON EVENTS section).
# HELP_OPTION replaces "--help" (a blank: run the program without arguments); VERSION_STRING
# stands in for a program that has no --version.
set(args --no-info --section=1 "--name=${NAME}")
if(DEFINED HELP_OPTION)
  list(APPEND args "--help-option=${HELP_OPTION}")
endif()
if(DEFINED VERSION_STRING)
  list(APPEND args "--version-string=${VERSION_STRING}")
endif()
set(page "${OUTPUT}.tmp")
execute_process(COMMAND ${HELP2MAN} ${args} --output=${page} ${PROGRAM}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR errors MATCHES "[^ \n]")
  file(REMOVE ${page})
  message(FATAL_ERROR "help2man failed for ${PROGRAM}: ${errors}")
endif()
file(READ ${page} text)
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" text "${text}")
# rivu-update's "JSON events:" block is a section of its own too.
string(REPLACE ".SS \"JSON events:\"" ".SH \"JSON EVENTS\"" text "${text}")
file(WRITE ${page} "${text}")
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${page}")
endif()
file(RENAME ${page}.gz ${OUTPUT})
