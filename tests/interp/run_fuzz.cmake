# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in a build tree of
# its own and runs each for a bounded time: the lexer for SECONDS, the value
# operators for half as long.
#   -DSRC=<source root> -DBIN=<build dir> -DCLANGXX=<clang++> -DCLANGC=<clang> -DSECONDS=<n>
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G Ninja
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_C_COMPILER=${CLANGC}
          -DQV_SANITIZE=ON -DQV_TESTS=ON -DQV_FUZZ_BUILD=ON
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} --target fuzz_lexer fuzz_values -j 4 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz targets failed")
endif()
file(MAKE_DIRECTORY ${BIN}/fuzz_lexer_corpus)
file(WRITE ${BIN}/fuzz_lexer_corpus/seed1 "\n int f(int a) { string s = \"a\\x41\\0101\"; a += .5 * 0x1F; return a.length; } # c")
file(WRITE ${BIN}/fuzz_lexer_corpus/seed2 "\n /* c */ 'ab' x?y:z a&&b strlen(\"x\") 1.2.3 <<= >>= != == // e")
execute_process(
  COMMAND ${BIN}/tests/interp/fuzz_lexer -max_total_time=${SECONDS} -timeout=5 -rss_limit_mb=1024
          -max_len=4096 ${BIN}/fuzz_lexer_corpus
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz_lexer found a failure")
endif()

math(EXPR half "${SECONDS} / 2")
file(MAKE_DIRECTORY ${BIN}/fuzz_values_corpus)
# First byte: radix and options; the next three pick the tags of left, right
# and result (byte % 17 + 26); the rest holds the two texts, split by a byte 1.
file(WRITE ${BIN}/fuzz_values_corpus/seed1 "@((/12345 7")
file(WRITE ${BIN}/fuzz_values_corpus/seed2 "@//3-3.5 2.25")
execute_process(
  COMMAND ${BIN}/tests/interp/fuzz_values -max_total_time=${half} -timeout=5 -rss_limit_mb=2048
          -max_len=600 ${BIN}/fuzz_values_corpus
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz_values found a failure")
endif()
