#!/usr/bin/env bash
# Developer entry point.
#   tools/dev.sh demo     install what the build needs, build qvscript (Release), run an example script
#   tools/dev.sh test     install what the tests need, build with ASan+UBSan and run every test, then
#                         build qvscript in Release and run the script tests against it
#   tools/dev.sh bench    install what the benchmarks need, build (Release), run the benchmarks
#   [PREFIX=dir] tools/dev.sh install
#                         install what the build needs, build qvscript (Release), install it
#                         as dir/bin/qvscript (default dir: /usr/local; sudo when dir is not
#                         writable)
# QV_JOBS sets the build's parallel jobs (default: the cores this process may
# use, plus one to cover the steps that wait on the disk), QV_TEST_JOBS
# ctest's (default: twice the cores, as many tests wait on peers and
# time-outs rather than compute).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${QV_JOBS:-$(($(nproc) + 1))}"
TEST_JOBS="${QV_TEST_JOBS:-$(($(nproc) * 2))}"
# Extra cmake arguments for local trees (e.g. a compiler launcher).
read -r -a EXTRA_CMAKE_ARGS <<< "${QV_CMAKE_ARGS:-}"

# CPU_SECONDS: CPU seconds (user and system) of the finished child processes
# so far (the shell's own `times`, so not in a subshell).
children_cpu() {
  local f
  f="$(mktemp)"
  times > "$f"
  CPU_SECONDS="$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); n += p[1] * 60 + p[2] } printf "%.0f", n }' "$f")"
  rm -f "$f"
}

# Runs a phase and prints its wall and CPU time.
phase() { # name, command...
  local name="$1" t0=$SECONDS c0
  shift
  children_cpu
  c0=$CPU_SECONDS
  "$@"
  children_cpu
  echo "dev.sh: $name: $((SECONDS - t0)) s wall, $((CPU_SECONDS - c0)) s CPU"
}

configure() { # dir, cmake args...
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" "${EXTRA_CMAKE_ARGS[@]}" >/dev/null
}

# A Release tree with qvscript only (its tests stay unbuilt unless asked for).
release_qvscript() { # QV_TESTS value
  configure build/release -DCMAKE_BUILD_TYPE=Release -DQV_TESTS="$1"
  cmake --build build/release -j "$JOBS" --target qvscript
}

case "${1:-}" in
  demo)
    "$ROOT/tools/setup.sh" build
    release_qvscript OFF
    build/release/app/qvscript examples/hello.qvs demo
    ;;
  test)
    phase setup "$ROOT/tools/setup.sh" test
    # clang, so that the libFuzzer targets build in this tree with the rest
    # (cmake/qv.cmake) instead of in a second tree of their own. Line tables
    # are all the sanitizers' reports need, and lld links the hundred test
    # programs in a third of ld's time. The programs are not position
    # independent: the tests start sanitized programs thousands of times, and
    # the loader's relocation of a position-independent one took a sixth of
    # each start. The libraries (not the tests' own code) are optimised a
    # little (-O1): the tests spend most of their CPU in them, and took a
    # third less CPU for a seventh more build CPU.
    asan_build() {
      local lld=-fuse-ld=lld
      configure build/asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
        "-DCMAKE_EXE_LINKER_FLAGS=$lld -no-pie" -DCMAKE_SHARED_LINKER_FLAGS=$lld -DCMAKE_MODULE_LINKER_FLAGS=$lld \
        -DQV_LIBRARY_OPTIONS=-O1
      cmake --build build/asan -j "$JOBS"
    }
    phase "ASan build" asan_build
    # ctest's time-outs only stop a hang; no test's verdict rests on the
    # wall clock. A failing phase ends the run with its own closing lines.
    asan_tests() {
      export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      cd build/asan
      ctest --output-on-failure -j "$TEST_JOBS" --timeout 1800
    }
    phase "ASan tests" eval '(asan_tests)'
    # Release is what users run: the script tests, the corpus without caches
    # and the out-of-memory cases (label "script") against it.
    phase "Release build" release_qvscript ON
    phase "Release script tests" eval '(cd build/release && ctest --output-on-failure -j "$TEST_JOBS" --timeout 1800 -L script)'
    ;;
  bench)
    "$ROOT/tools/setup.sh" test
    configure build/release -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON
    cmake --build build/release -j "$JOBS"
    for b in build/release/bench/*/bench_*; do
      [ -x "$b" ] && "$b"
    done
    ;;
  install)
    "$ROOT/tools/setup.sh" build
    release_qvscript OFF
    SUDO=""
    if [ "$(id -u)" -ne 0 ] && [ ! -w "${PREFIX:-/usr/local}" ]; then
      SUDO="sudo"
    fi
    $SUDO cmake --install build/release --prefix "${PREFIX:-/usr/local}"
    ;;
  *)
    echo "usage: tools/dev.sh demo|test|bench|install" >&2
    echo "       PREFIX=dir tools/dev.sh install puts qvscript in dir/bin (default dir: /usr/local)" >&2
    exit 2
    ;;
esac
