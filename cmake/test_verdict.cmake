# A test program's verdict comes from the closing summary its own runner prints, not from
# its exit status alone. Under wine, a program that crashes while other wine processes
# start and end now and then exits with status 0: wine prints its crash report, and the
# status is lost. A suite run in parallel then counted the crash as a pass. A GoogleTest
# program prints "[  PASSED  ] N tests." only once it has run to its end, the validator
# "N passed, 0 failed"; without that line the test has failed, whatever the status says.
#
# With a pass expression ctest no longer looks at the status at all, so the failures that
# can still follow the summary are named as well: a failed case, wine's report of a crash
# (a crash in a static destructor comes after the summary), and a sanitizer's report
# (LeakSanitizer reports at exit).

set(VARLO_TEST_FAILURE "\\[  FAILED  \\]|wine: Unhandled|ERROR: [A-Za-z]+Sanitizer")

# Properties for a GoogleTest program, whole or one case of it (gtest_discover_tests takes
# them as PROPERTIES ${VARLO_GTEST_VERDICT}). A run that selected no test at all has not
# passed either; a skipped case is still reported as skipped.
set(VARLO_GTEST_VERDICT
  PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9][0-9]* tests?\\."
  FAIL_REGULAR_EXPRESSION "${VARLO_TEST_FAILURE}")

# Properties for a run of zpkhost validate that must pass every check it runs.
set(VARLO_VALIDATOR_VERDICT
  PASS_REGULAR_EXPRESSION "(^|\n)[1-9][0-9]* passed, 0 failed\r?\n"
  FAIL_REGULAR_EXPRESSION "${VARLO_TEST_FAILURE}")

# varlo_gtest_verdict(TEST...): the tests are GoogleTest programs, judged by their summary.
function(varlo_gtest_verdict)
  set_tests_properties(${ARGN} PROPERTIES ${VARLO_GTEST_VERDICT})
endfunction()

# varlo_validator_verdict(TEST...): the tests are validator runs that must pass.
function(varlo_validator_verdict)
  set_tests_properties(${ARGN} PROPERTIES ${VARLO_VALIDATOR_VERDICT})
endfunction()
