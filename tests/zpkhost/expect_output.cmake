# Runs PROGRAM with ARGUMENTS (under EMULATOR when given) and checks its exit status, that
# one of its output lines matches EXPECT_LINE and, when given, that its last line matches
# EXPECT_LAST_LINE: a program that ended before its closing line did not run to its end,
# whatever its status says.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGUMENTS}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${output}${errors}")
if(EXPECT_FAILURE AND status EQUAL 0)
  message(FATAL_ERROR "expected a non-zero exit status, got 0")
elseif(NOT EXPECT_FAILURE AND NOT status EQUAL 0)
  message(FATAL_ERROR "expected exit status 0, got ${status}")
endif()
string(REPLACE "\r" "" output "${output}")
if(DEFINED EXPECT_LAST_LINE)
  string(STRIP "${output}" stripped)
  string(REGEX MATCH "[^\n]*$" last_line "${stripped}")
  if(NOT last_line MATCHES "${EXPECT_LAST_LINE}")
    message(FATAL_ERROR "the last output line '${last_line}' does not match '${EXPECT_LAST_LINE}'")
  endif()
endif()
string(REPLACE "\n" ";" lines "${output}")
foreach(line IN LISTS lines)
  if(line MATCHES "${EXPECT_LINE}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "no output line matches '${EXPECT_LINE}'")
