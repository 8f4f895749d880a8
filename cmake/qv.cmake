# Helpers shared by every folder.
#
#   qv_library(<name> [DEPS <targets...>])
#       A static library qv_<name> from every .cpp/.c in the calling folder.
#       Headers are included from the repository root: #include "numeric/int1024.h".
#   qv_gtest(<name> SOURCES <files...> [DEPS <targets...>] [SHARDS <n>])
#       A GoogleTest executable registered with CTest, one ctest test per
#       test; with SHARDS, n ctest tests <name>_shard_<i> that each run a
#       share of its tests in one process (for hundreds of short tests,
#       where starting a sanitized program for each costs more than the test).
#   qv_bench(<name> SOURCES <files...> [DEPS <targets...>])
#       A Google Benchmark executable (Release builds, -DQV_BENCH=ON).

set(QV_LIBRARY_OPTIONS "" CACHE STRING
    "Extra compile options of the qv libraries alone, not of the tests (e.g. -O1 in a sanitizer tree)")

function(qv_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(qv_${name} STATIC ${srcs})
  target_compile_options(qv_${name} PRIVATE ${QV_LIBRARY_OPTIONS})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qv_${name} PUBLIC ${A_DEPS} Threads::Threads)
endfunction()

function(qv_gtest name)
  cmake_parse_arguments(A "" "SHARDS" "SOURCES;DEPS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
      QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The time-outs only stop a hang (a loaded machine under the sanitizers is slow).
  if(A_SHARDS)
    math(EXPR last "${A_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}_shard_${i} COMMAND ${name})
      set_tests_properties(${name}_shard_${i} PROPERTIES TIMEOUT 1800
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
    return()
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 600 PROPERTIES TIMEOUT 1800)
endfunction()

function(qv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

# Fuzzing. The fuzz targets are libFuzzer programs, so clang builds them. A
# clang tree with the sanitizers (the one CI tests) builds them with
# everything else, its INSTRUMENT libraries compiled with coverage feedback;
# any other tree (a gcc one, say) builds them in a clang tree of its own
# (<build>/fuzz-clang, configured with -DQV_FUZZ_BUILD=ON), made by the first
# fuzz test that runs. Either way each target gets one ctest test that runs it
# for a bounded number of inputs.
#
#   qv_fuzz_target(<name> SOURCES <files...> DEPS <targets...> [INSTRUMENT <libs...>])
#       The fuzz program (fuzz build only); INSTRUMENT libraries get coverage
#       feedback.
#   qv_fuzz_test(<name> RUNS <n> MAX_LEN <bytes> [SEEDS <cmake script> | OWN_SEEDS])
#       The ctest test <area test name> running fuzz target <name> on <n>
#       inputs (the seeds among them) from a fixed random seed, so that the
#       work, and the verdict, do not depend on the machine's speed. The SEEDS
#       script writes the starting corpus into ${CORPUS}; OWN_SEEDS: the
#       target writes it itself (tests/fuzz_seeds.h). SECONDS <n> in place of
#       RUNS fuzzes for a time instead (for a local run, not for the suite).
option(QV_FUZZ_BUILD "Build the libFuzzer targets (clang only)" OFF)
set(QV_FUZZ_IN_TREE OFF)
if(QV_FUZZ_BUILD OR (QV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  set(QV_FUZZ_IN_TREE ON)
endif()

function(qv_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INSTRUMENT" ${ARGN})
  if(NOT QV_FUZZ_IN_TREE)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  foreach(lib ${A_INSTRUMENT})
    if(TARGET ${lib})
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
endfunction()

function(qv_fuzz_test test target)
  cmake_parse_arguments(A "OWN_SEEDS" "RUNS;SECONDS;MAX_LEN;SEEDS" "" ${ARGN})
  if(QV_FUZZ_BUILD)
    return()
  endif()
  set(seeds "")
  if(A_OWN_SEEDS)
    set(seeds ${PROJECT_SOURCE_DIR}/cmake/fuzz_own_seeds.cmake)
  elseif(A_SEEDS)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${A_SEEDS})
  endif()
  set(budget -DRUNS=${A_RUNS} -DSECONDS=${A_SECONDS} -DMAX_LEN=${A_MAX_LEN} -DSEEDS=${seeds})
  if(QV_FUZZ_IN_TREE)
    add_test(NAME ${test}
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
                     -DCORPUS=${PROJECT_BINARY_DIR}/fuzz_corpus/${target} ${budget}
                     -P ${PROJECT_SOURCE_DIR}/cmake/run_fuzz.cmake)
    # Long single runs: they start first lest they be the last to end. The
    # time-out only stops a hang.
    set_tests_properties(${test} PROPERTIES TIMEOUT 3600 COST 10000)
    return()
  endif()
  find_program(QV_CLANGXX NAMES clang++ clang++-14)
  find_program(QV_CLANGC NAMES clang clang-14)
  if(QV_CLANGXX AND QV_CLANGC)
    add_test(NAME ${test}
             COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR} -DBIN=${PROJECT_BINARY_DIR}/fuzz-clang
                     -DCLANGXX=${QV_CLANGXX} -DCLANGC=${QV_CLANGC} -DTARGET=${target} ${budget}
                     -DLAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                     -P ${PROJECT_SOURCE_DIR}/cmake/run_fuzz.cmake)
    # One fuzz build tree: its users run one at a time, so they start first
    # (a high cost) lest their chain be the last to end. The time-out only
    # stops a hang (the first user builds the tree).
    set_tests_properties(${test} PROPERTIES TIMEOUT 3600 RESOURCE_LOCK qv_fuzz_tree COST 10000)
  else()
    add_test(NAME ${test} COMMAND sh -c "echo 'clang/clang++ not found: ${target} is not run'; exit 77")
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
