# Runs the verdict probe through ctest in a throwaway project, every ending several times
# side by side and in more than one round, with the verdict properties of
# cmake/test_verdict.cmake, and fails unless exactly the passing runs passed. The endings
# that exit with status 0 or lose their status show that the summary decides, not the
# status. Arguments: PROBE, EMULATOR (empty natively), VERDICT, CTEST, WORK.
set(copies 3)
set(rounds 2)
set(jobs 8)
# name | the probe's case | further arguments
set(endings
  "passes|Passes|"
  "fails|FailsAnExpectation|"
  "aborts|Aborts|"
  "faults|WritesThroughNull|"
  "faults-uncaught|WritesThroughNull|--gtest_catch_exceptions=0"
  "ends-mid-run-with-status-0|EndsMidRunWithStatusZero|"
  "crashes-after-summary|CrashesAfterItsSummary|"
  "selects-no-test|NoSuchCase|")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/build")
set(project "cmake_minimum_required(VERSION 3.25)\nproject(verdict_probe NONE)\n")
string(APPEND project "include([[${VERDICT}]])\nenable_testing()\n")
set(expected_failures "")
set(total 0)
foreach(copy RANGE 1 ${copies})
  foreach(ending IN LISTS endings)
    string(REGEX MATCH "^([^|]*)[|]([^|]*)[|](.*)$" ending "${ending}")
    set(name "${CMAKE_MATCH_1}")
    set(probe_case "${CMAKE_MATCH_2}")
    set(extra "${CMAKE_MATCH_3}")
    set(test "${name}-${copy}")
    string(APPEND project
      "add_test(NAME ${test} COMMAND ${EMULATOR} [[${PROBE}]] --gtest_filter=Probe.${probe_case} ${extra})\n"
      "set_tests_properties(${test} PROPERTIES \${VARLO_GTEST_VERDICT} ENVIRONMENT WINEDEBUG=-all)\n")
    if(NOT name STREQUAL "passes")
      list(APPEND expected_failures "${test}")
    endif()
    math(EXPR total "${total} + 1")
  endforeach()
endforeach()
list(SORT expected_failures)
file(WRITE "${WORK}/CMakeLists.txt" "${project}")

execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK}" -B "${WORK}/build" -G Ninja
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the throwaway project does not configure:\n${output}")
endif()

set(failed_log "${WORK}/build/Testing/Temporary/LastTestsFailed.log")
foreach(round RANGE 1 ${rounds})
  file(REMOVE "${failed_log}")
  execute_process(COMMAND ${CTEST} --test-dir "${WORK}/build" -j ${jobs}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(failed "")
  if(EXISTS "${failed_log}")
    file(STRINGS "${failed_log}" lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[0-9]+:" "" test "${line}")
      list(APPEND failed "${test}")
    endforeach()
  endif()
  list(SORT failed)
  if(NOT failed STREQUAL expected_failures OR NOT output MATCHES "out of ${total}")
    message(FATAL_ERROR "round ${round}: judged failed: ${failed}\n"
                        "expected failed: ${expected_failures}\n${output}")
  endif()
endforeach()
list(LENGTH endings ending_count)
message("${ending_count} endings, ${copies} runs of each side by side, ${rounds} rounds: "
        "only the passing runs passed")
