# Runs a script that exhausts memory and expects the run to end with
# "<binary>: out of memory" as the last line of standard error, status 1, and
# standard output up to that point.
#
#   -DQVSCRIPT=<binary> -DSCRIPT=<.qvs> -DWORK=<scratch dir> -DSANITIZED=<ON|OFF>
#
# Under AddressSanitizer an allocation above max_allocation_size_mb fails
# (returns null), which the interpreter's own allocations meet; without it the
# address space is limited with ulimit -v, which also fails operator new.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(SANITIZED)
  set(command ${CMAKE_COMMAND} -E env
      "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:max_allocation_size_mb=32"
      "${QVSCRIPT}" "${SCRIPT}")
else()
  set(command sh -c "ulimit -v 2500000 && exec \"$0\" \"$1\"" "${QVSCRIPT}" "${SCRIPT}")
endif()
execute_process(COMMAND ${command}
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_FILE "${WORK}/stdout"
                ERROR_VARIABLE err
                RESULT_VARIABLE rc
                TIMEOUT 900)  # stops a hang only
set(failed "")
if(NOT "${rc}" STREQUAL "1")
  string(APPEND failed "exit status ${rc}, expected 1\n")
endif()
file(READ "${WORK}/stdout" out HEX)
if(NOT out STREQUAL "73746172740d0a")  # "start", CR, LF
  string(APPEND failed "standard output differs (hex): ${out}\n")
endif()
string(FIND "${err}" "${QVSCRIPT}: out of memory\n" at REVERSE)
string(LENGTH "${err}" errLength)
string(LENGTH "${QVSCRIPT}: out of memory\n" tailLength)
math(EXPR expectedAt "${errLength} - ${tailLength}")
if(NOT at EQUAL expectedAt)
  string(APPEND failed "standard error does not end with the out-of-memory line:\n${err}\n")
endif()
if(failed)
  message(FATAL_ERROR "${SCRIPT}:\n${failed}")
endif()
