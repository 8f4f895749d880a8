# Builds one fuzz target in the clang fuzz tree ${BIN} (see run_fuzz.cmake)
# and names the program ${program} and its corpus folder ${CORPUS}. Fuzz tests
# that run at once take turns at the tree (a lock beside it), not at their
# runs.
set(launcher "")
if(LAUNCHER)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
endif()
file(MAKE_DIRECTORY ${BIN})
file(LOCK ${BIN}.lock GUARD PROCESS TIMEOUT 3600)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G Ninja
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_C_COMPILER=${CLANGC}
          -DQV_SANITIZE=ON -DQV_TESTS=ON -DQV_FUZZ_BUILD=ON ${launcher}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} --target ${TARGET} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building ${TARGET} failed")
endif()
file(LOCK ${BIN}.lock RELEASE)
file(GLOB program ${BIN}/tests/*/${TARGET})
if(NOT program)
  message(FATAL_ERROR "${TARGET} was not built")
endif()
set(CORPUS ${BIN}/corpus/${TARGET})
