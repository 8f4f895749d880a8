# Runs one script test case (tests/scripts/<name>.qvs, with its arguments,
# standard input and working directory) through qvscript with the
# interpreter's caches switched off (QV_NO_CACHES=1), on (QV_NO_CACHES=0),
# on within a budget so small that they empty themselves every few
# hundred characters of text read (QV_CACHE_BUDGET), and compares standard
# output, standard error and exit status byte for byte. Each case is a ctest
# test of its own, so that ctest spreads the corpus over the cores.
#
#   -DQVSCRIPT=<binary> -DCASE=<dir of the cases>/<name> -DWORK=<scratch dir>
cmake_minimum_required(VERSION 3.20)

get_filename_component(name "${CASE}" NAME)
get_filename_component(cases "${CASE}" DIRECTORY)
set(path "${CASE}.qvs")
include(${CMAKE_CURRENT_LIST_DIR}/../scripts/case_words.cmake)
case_words(argv "${path}")
set(cwd "${WORK}")
if(EXISTS "${CASE}.cwd")
  set(cwd "${cases}")
endif()
# The time-out only stops a hang (ctest's own stops the whole case).
foreach(mode 1 0 small)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  set(input "${WORK}/empty.in")
  file(WRITE "${input}" "")
  if(EXISTS "${CASE}.in")
    set(input "${CASE}.in")
  endif()
  set(env QV_NO_CACHES=${mode})
  if(mode STREQUAL "small")
    set(env QV_NO_CACHES=0 QV_CACHE_BUDGET=4096)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} "${QVSCRIPT}" ${argv}
                  WORKING_DIRECTORY "${cwd}"
                  INPUT_FILE "${input}"
                  OUTPUT_VARIABLE out_${mode}
                  ERROR_VARIABLE err_${mode}
                  RESULT_VARIABLE rc_${mode}
                  TIMEOUT 600)
  drop_sanitizer_notes(err_${mode})
endforeach()
set(failed "")
if(NOT "${rc_1}" STREQUAL "${rc_0}")
  string(APPEND failed "${name}: exit status ${rc_1} without caches, ${rc_0} with them\n")
endif()
if(NOT out_1 STREQUAL out_0)
  string(APPEND failed "${name}: standard output differs\n--- without caches ---\n${out_1}\n--- with caches ---\n${out_0}\n")
endif()
if(NOT err_1 STREQUAL err_0)
  string(APPEND failed "${name}: standard error differs\n--- without caches ---\n${err_1}\n--- with caches ---\n${err_0}\n")
endif()
if(NOT "${rc_1}" STREQUAL "${rc_small}" OR NOT out_1 STREQUAL out_small OR NOT err_1 STREQUAL err_small)
  string(APPEND failed "${name}: differs with caches that empty themselves\n--- without caches ---\n${out_1}${err_1}\n--- small caches ---\n${out_small}${err_small}\n")
endif()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
