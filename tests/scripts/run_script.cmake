# Runs one script test through the real qvscript binary and compares its
# standard output byte for byte (and, when given, its standard error and exit
# status) with the expected files.
#
#   -DQVSCRIPT=<binary> -DCASE=<dir>/<name> -DWORK=<scratch dir>
#
# Files of a case <name> beside <name>.qvs:
#   <name>.out     expected standard output (exact bytes, CR LF included)
#   <name>.args    command-line words, one per line (default: @SCRIPT@);
#                  @SCRIPT@ is the script's path, @WORK@ the scratch directory;
#                  an empty file means no words at all
#   <name>.in      standard input (default: empty)
#   <name>.err     expected standard error; @QVSCRIPT@ is the binary's path,
#                  @SCRIPT@ the script's
#   <name>.status  expected exit status (default 0)
#   <name>.encrypt present: the script is first copied with -e -o, and the
#                  copy is what runs
#   <name>.cwd     present: the program runs in the cases' directory (for
#                  #include names relative to it) instead of the scratch one
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(script "${CASE}.qvs")

if(EXISTS "${CASE}.encrypt")
  execute_process(COMMAND "${QVSCRIPT}" -e -o "${WORK}/copy.qvs" "${script}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the -e copy failed (${rc}): ${err}")
  endif()
  file(READ "${script}" plain HEX)
  file(READ "${WORK}/copy.qvs" layered HEX)
  if(plain STREQUAL layered)
    message(FATAL_ERROR "the -e copy is the plain text")
  endif()
  set(script "${WORK}/copy.qvs")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/case_words.cmake)
case_words(argv "${script}")

set(input "${WORK}/empty.in")
file(WRITE "${input}" "")
if(EXISTS "${CASE}.in")
  set(input "${CASE}.in")
endif()

set(cwd "${WORK}")
if(EXISTS "${CASE}.cwd")
  get_filename_component(cwd "${CASE}" DIRECTORY)
endif()
execute_process(COMMAND "${QVSCRIPT}" ${argv}
                WORKING_DIRECTORY "${cwd}"
                INPUT_FILE "${input}"
                OUTPUT_FILE "${WORK}/stdout"
                ERROR_FILE "${WORK}/stderr"
                RESULT_VARIABLE rc
                TIMEOUT 600)  # stops a hang only

set(failed "")
set(status 0)
if(EXISTS "${CASE}.status")
  file(STRINGS "${CASE}.status" status LIMIT_COUNT 1)
endif()
if(NOT "${rc}" STREQUAL "${status}")
  string(APPEND failed "exit status ${rc}, expected ${status}\n")
endif()

file(READ "${WORK}/stdout" got HEX)
set(want "")
if(EXISTS "${CASE}.out")
  file(READ "${CASE}.out" want HEX)
endif()
if(NOT got STREQUAL want)
  file(READ "${WORK}/stdout" gotText)
  string(APPEND failed "standard output differs\n--- got (hex) ---\n${got}\n--- expected (hex) ---\n${want}\n--- got ---\n${gotText}\n")
endif()

file(READ "${WORK}/stderr" gotErr)
drop_sanitizer_notes(gotErr)
if(EXISTS "${CASE}.err")
  file(READ "${CASE}.err" wantErr)
  string(REPLACE "@QVSCRIPT@" "${QVSCRIPT}" wantErr "${wantErr}")
  string(REPLACE "@SCRIPT@" "${script}" wantErr "${wantErr}")
  string(REPLACE "@WORK@" "${WORK}" wantErr "${wantErr}")
  if(NOT gotErr STREQUAL wantErr)
    string(APPEND failed "standard error differs\n--- got ---\n${gotErr}--- expected ---\n${wantErr}")
  endif()
endif()

if(failed)
  message(FATAL_ERROR "${CASE}:\n${failed}")
endif()
