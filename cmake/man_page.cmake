# The man page of one varlo command, varlo-COMMAND.1, from the command's own --help: its
# first line names the page, the lines under "Examples:" are its examples, one a line, and
# its "Exit status:" line is its exit status; help2man makes the rest of the page from the
# usage and the options. The examples and the statuses are written once, in the command.
#   cmake -DVARLO=... -DHELP2MAN=... -DCOMMAND=scan -DINCLUDE=varlo-command.h2m
#         -DOUTPUT=varlo-scan.1 -P man_page.cmake
foreach(variable VARLO HELP2MAN COMMAND INCLUDE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "man_page.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(COMMAND ${VARLO} ${COMMAND} --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "varlo ${COMMAND} --help failed (${status})")
endif()

# Text as roff shows it literally: backslashes and minus signs escaped, a line kept from
# reading as a request.
function(roff_text text result)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    string(PREPEND text "\\&")
  endif()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# The text is taken apart as a string, not as a CMake list, which brackets in it would
# bend.
string(REGEX MATCH "^[^\n]*" summary "${help}")
# A page's name line reads on from the name: "varlo-info - show the header ...".
string(SUBSTRING "${summary}" 0 1 first)
string(SUBSTRING "${summary}" 1 -1 summary)
string(TOLOWER "${first}" first)
roff_text("${first}${summary}" summary)
string(REGEX MATCH "\nExit status: ([^\n]*)" exit_status "${help}")
roff_text("${CMAKE_MATCH_1}" exit_status)
string(FIND "${help}" "\nExamples:\n" at)
set(examples "")
if(at GREATER_EQUAL 0)
  math(EXPR at "${at} + 11")
  string(SUBSTRING "${help}" ${at} -1 rest)
  while(rest MATCHES "^  ([^\n]+)\n")
    roff_text("${CMAKE_MATCH_1}" example)
    string(APPEND examples "${example}\n")
    string(LENGTH "${CMAKE_MATCH_0}" taken)
    string(SUBSTRING "${rest}" ${taken} -1 rest)
  endwhile()
endif()
if(examples STREQUAL "" OR exit_status STREQUAL "")
  message(FATAL_ERROR "varlo ${COMMAND} --help has no \"Examples:\" lines or no \"Exit status:\" line")
endif()

# [=EXAMPLES] takes the place of what help2man would make of the lines from "Examples:" on.
set(page_include "${OUTPUT}.h2m")
file(WRITE ${page_include}
  "[NAME]\nvarlo-${COMMAND} \\- ${summary}\n\n"
  "[=EXAMPLES]\n.nf\n${examples}.fi\n\n"
  "[EXIT STATUS]\n${exit_status}\n")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1
    "--help-option=${COMMAND} --help" --version-option=--version
    --include=${page_include} --include=${INCLUDE} --output=${OUTPUT} ${VARLO}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for varlo ${COMMAND} (${status})")
endif()
# The page's title is the command's, as the name of the page says.
file(READ ${OUTPUT} page)
string(TOUPPER "${COMMAND}" upper)
string(REPLACE ".TH VARLO \"1\"" ".TH VARLO-${upper} \"1\"" page "${page}")
file(WRITE ${OUTPUT} "${page}")
