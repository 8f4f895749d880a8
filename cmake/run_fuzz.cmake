# Builds one fuzz target in the clang fuzz tree (libFuzzer, ASan, UBSan) and
# runs it on a bounded number of inputs (or for a time) from its seed corpus.
#   -DSRC=<source root> -DBIN=<fuzz build dir> -DCLANGXX=<clang++> -DCLANGC=<clang>
#   -DTARGET=<fuzz target> -DRUNS=<n> | -DSECONDS=<n> -DMAX_LEN=<bytes> [-DSEEDS=<cmake script>]
#   [-DLAUNCHER=<compiler launcher of the main tree, e.g. ccache>]
set(launcher "")
if(LAUNCHER)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
endif()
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
file(GLOB program ${BIN}/tests/*/${TARGET})
if(NOT program)
  message(FATAL_ERROR "${TARGET} was not built")
endif()
set(CORPUS ${BIN}/corpus/${TARGET})
file(MAKE_DIRECTORY ${CORPUS})
if(SEEDS)
  include(${SEEDS})
endif()
# A number of inputs from a fixed seed: the same work on any machine.
if(RUNS)
  set(budget -runs=${RUNS} -seed=1)
else()
  set(budget -max_total_time=${SECONDS})
endif()
execute_process(
  COMMAND ${program} ${budget} -timeout=60 -rss_limit_mb=2048 -max_len=${MAX_LEN} ${CORPUS}
  WORKING_DIRECTORY ${BIN}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} found a failure")
endif()
