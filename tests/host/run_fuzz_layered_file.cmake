# Builds the layered-file fuzz target with clang (libFuzzer, ASan, UBSan) in a
# build tree of its own and runs it for a bounded time.
#   -DSRC=<source root> -DBIN=<build dir> -DCLANGXX=<clang++> -DCLANGC=<clang> -DSECONDS=<n>
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G Ninja
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_C_COMPILER=${CLANGC}
          -DQV_SANITIZE=ON -DQV_TESTS=ON -DQV_FUZZ_BUILD=ON
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} --target fuzz_layered_file -j 4 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building fuzz_layered_file failed")
endif()
set(corpus ${BIN}/fuzz_layered_file_corpus)
file(MAKE_DIRECTORY ${corpus})
set(ENV{QV_FUZZ_MAKE_SEEDS} ${corpus})
execute_process(COMMAND ${BIN}/tests/host/fuzz_layered_file RESULT_VARIABLE rc)
unset(ENV{QV_FUZZ_MAKE_SEEDS})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "writing the fuzz seeds failed")
endif()
execute_process(
  COMMAND ${BIN}/tests/host/fuzz_layered_file -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=1024
          -max_len=16384 ${corpus}
  WORKING_DIRECTORY ${BIN}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz_layered_file found a failure")
endif()
