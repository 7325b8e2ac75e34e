#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, builds and tests
# under AddressSanitizer and UndefinedBehaviorSanitizer instead. Further
# arguments go to ctest (for instance -R RealFaults to run some tests only).
set -euo pipefail

usage() {
  echo "Usage: scripts/test.sh [--sanitize] [CTEST-ARGUMENTS...]"
  echo "Installs what the tests need, builds everything and runs the tests with ctest."
  echo "  --sanitize  build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
}
top=$(cd "$(dirname "$0")/.." && pwd)

build="$top/build"
options=()
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  --sanitize)
    build="$top/build-sanitize"
    options+=(-DKESTROVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    shift
    ;;
esac

bash "$top/scripts/setup.sh" --tests
cmake -S "$top" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export VALGRIND_OPTS="${VALGRIND_OPTS:-} --suppressions=$top/tests/valgrind.supp"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
