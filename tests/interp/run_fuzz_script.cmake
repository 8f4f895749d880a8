# Builds the whole-program fuzz target with clang (libFuzzer, ASan, UBSan) in the
# fuzz build tree and runs it for a bounded time from two seed programs.
#   -DSRC=<source root> -DBIN=<build dir> -DCLANGXX=<clang++> -DCLANGC=<clang> -DSECONDS=<n>
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G Ninja
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_C_COMPILER=${CLANGC}
          -DQV_SANITIZE=ON -DQV_TESTS=ON -DQV_FUZZ_BUILD=ON
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} --target fuzz_script -j 4 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz target failed")
endif()
file(MAKE_DIRECTORY ${BIN}/fuzz_script_corpus)
file(WRITE ${BIN}/fuzz_script_corpus/seed1
  "int g = 1; int a[] = {1,2};\nint f(int n) { if (n) { return f(n - 1) + 1; } while (g < 3) { g++; continue; }"
  " for (g = 0; g < 2; g++) { a[] = 2; } return a[1]; }\nmain() { int m[2][3]; m[1][] = f(3);"
  " puts(m[1][2] ? \"y\" : 2 * 3); }")
file(WRITE ${BIN}/fuzz_script_corpus/seed2
  "int mk() { int r[] = {7, 8, 9}; return r[]; } main() { int a[3]; a[] = mk(); string s = \"x\" + a[0];"
  " if (0) for (i = 0; i < 3; i++) x = 1; else { void; } }")
execute_process(
  COMMAND ${BIN}/tests/interp/fuzz_script -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
          -max_len=2048 ${BIN}/fuzz_script_corpus
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz_script found a failure")
endif()
