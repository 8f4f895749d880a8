# Runs a script through qvscript with QV_PLAN_STATS=1 (in the script's
# directory, named without it) and compares standard error, the report of
# what each loop and function runs alone, with <name>.err byte for byte.
#
#   -DQVSCRIPT=<binary> -DCASE=<dir>/<name>
cmake_minimum_required(VERSION 3.20)

get_filename_component(name "${CASE}" NAME)
get_filename_component(dir "${CASE}" DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QV_PLAN_STATS=1 "${QVSCRIPT}" "${name}.qvs"
                WORKING_DIRECTORY "${dir}"
                OUTPUT_QUIET
                ERROR_VARIABLE err
                RESULT_VARIABLE rc
                TIMEOUT 600)  # stops a hang only
file(READ "${CASE}.err" want)
if(NOT rc EQUAL 0 OR NOT err STREQUAL want)
  message(FATAL_ERROR "exit status ${rc}; standard error:\n${err}\nexpected:\n${want}")
endif()
