#!/usr/bin/env bash
# Developer entry point.
#   tools/dev.sh demo     install what the build needs, build qvscript (Release), run an example script
#   tools/dev.sh test     install what the tests need, build with ASan+UBSan and run every test, then
#                         build qvscript in Release and run the script tests against it
#   tools/dev.sh bench    install what the benchmarks need, build (Release), run the benchmarks
#   tools/dev.sh install  install what the build needs, build qvscript (Release), install it
#                         under $PREFIX (default /usr/local)
# QV_JOBS sets the build's parallel jobs (default: the cores this process may
# use), QV_TEST_JOBS ctest's (default: twice that, as many tests wait on
# peers and time-outs rather than compute).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${QV_JOBS:-$(nproc)}"
TEST_JOBS="${QV_TEST_JOBS:-$((JOBS * 2))}"
# Extra cmake arguments for local trees (e.g. a compiler launcher).
read -r -a EXTRA_CMAKE_ARGS <<< "${QV_CMAKE_ARGS:-}"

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
    "$ROOT/tools/setup.sh" test
    configure build/asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=ON
    cmake --build build/asan -j "$JOBS"
    # ctest's time-outs only stop a hang; no test's verdict rests on the
    # wall clock. A failing phase ends the run with its own closing lines.
    (
      export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      cd build/asan
      ctest --output-on-failure -j "$TEST_JOBS" --timeout 1800
    )
    # Release is what users run: the script tests, the corpus without caches
    # and the out-of-memory cases (label "script") against it.
    release_qvscript ON
    (cd build/release && ctest --output-on-failure -j "$TEST_JOBS" --timeout 1800 -L script)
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
    exit 2
    ;;
esac
