# Runs PROGRAM with ARGUMENTS (under EMULATOR when given) and checks its exit status and
# that one of its output lines matches EXPECT_LINE.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGUMENTS}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${output}${errors}")
if(EXPECT_FAILURE AND status EQUAL 0)
  message(FATAL_ERROR "expected a non-zero exit status, got 0")
elseif(NOT EXPECT_FAILURE AND NOT status EQUAL 0)
  message(FATAL_ERROR "expected exit status 0, got ${status}")
endif()
string(REPLACE "\r" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
foreach(line IN LISTS lines)
  if(line MATCHES "${EXPECT_LINE}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "no output line matches '${EXPECT_LINE}'")
