# Runs one fuzz target (libFuzzer, ASan, UBSan) on a bounded number of inputs
# (or for a time) from its seed corpus: the program a clang tree built, or one
# this script first builds in a clang fuzz tree of its own (fuzz_tree.cmake).
#   -DPROGRAM=<fuzz program> -DCORPUS=<corpus dir>
#   or -DSRC=<source root> -DBIN=<fuzz build dir> -DCLANGXX=<clang++> -DCLANGC=<clang>
#      -DTARGET=<fuzz target> [-DLAUNCHER=<compiler launcher of the main tree, e.g. ccache>]
#   and -DRUNS=<n> | -DSECONDS=<n>, -DMAX_LEN=<bytes> [-DSEEDS=<cmake script>]
if(PROGRAM)
  set(program ${PROGRAM})
  get_filename_component(TARGET ${PROGRAM} NAME)
  get_filename_component(BIN ${CORPUS} DIRECTORY)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/fuzz_tree.cmake)
endif()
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
