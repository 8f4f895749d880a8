#!/usr/bin/env bash
# Developer entry point.
#   tools/dev.sh demo    install what is missing, build (Release), run an example script
#   tools/dev.sh test    install what is missing, build with ASan+UBSan, run every test
#   tools/dev.sh bench   install what is missing, build (Release), run the benchmarks
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${QV_JOBS:-$(nproc)}"
# Extra cmake arguments for local trees (e.g. a compiler launcher).
read -r -a EXTRA_CMAKE_ARGS <<< "${QV_CMAKE_ARGS:-}"

"$ROOT/tools/setup.sh"

configure() { # dir, cmake args...
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" "${EXTRA_CMAKE_ARGS[@]}" >/dev/null
}

case "${1:-}" in
  demo)
    configure build/release -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON
    cmake --build build/release -j "$JOBS"
    if [ -x build/release/app/qvscript ]; then
      build/release/app/qvscript examples/hello.qvs demo
    else
      build/release/bench/numeric/bench_numeric --benchmark_min_time=0.05
    fi
    ;;
  test)
    configure build/asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=ON
    cmake --build build/asan -j "$JOBS"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    cd build/asan
    ctest --output-on-failure -j "$JOBS" --timeout 900
    ;;
  bench)
    configure build/release -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON
    cmake --build build/release -j "$JOBS"
    for b in build/release/bench/*/bench_*; do
      [ -x "$b" ] && "$b"
    done
    ;;
  *)
    echo "usage: tools/dev.sh demo|test|bench" >&2
    exit 2
    ;;
esac
