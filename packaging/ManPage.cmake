# cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DOUTPUT=....1.gz
#       [-DHELP_OPTION=...] [-DVERSION_STRING=...] -P ManPage.cmake
# Makes a program's manual page from its --help and --version with help2man, then gzips it
# (-9n: no name or time stamp, the same bytes for the same page). help2man makes the help's
# last block, "Exit status:", a sub-section; it becomes the page's EXIT STATUS section (and
# rivu-update's "JSON events:" its JSON EVENTS section).
# HELP_OPTION replaces "--help" (a blank: run the program without arguments); VERSION_STRING
# stands in for a program that has no --version. COMMAND_LETTERS (e.g. "edb"): the help lists
# one-letter commands ("  e: encode ...") that help2man would run together into one paragraph;
# each becomes an item of its own, and a second usage line ("rivu-lzma b ...") that help2man
# puts in the description joins the synopsis.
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
if(DEFINED COMMAND_LETTERS)
  string(REGEX REPLACE "\n([${COMMAND_LETTERS}]): " "\n.TP\n\\\\fB\\1\\\\fR\n" text "${text}")
  string(REPLACE ".IP\n.TP\n" ".TP\n" text "${text}")
  string(REGEX REPLACE "\n\\.SH DESCRIPTION\n\\.IP\n([^ \n]*) ([^\n]*)\n"
         "\n.br\n.B \\1\n\\2\n.SH DESCRIPTION\n" text "${text}")
  string(REPLACE "\n.B rivu\\-lzma\n" "\n.B rivu-lzma\n" text "${text}")
endif()
file(WRITE ${page} "${text}")
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${page}")
endif()
file(RENAME ${page}.gz ${OUTPUT})
