#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, builds and tests
# under AddressSanitizer and UndefinedBehaviorSanitizer instead. Further
# arguments go to ctest (for instance -R RealFaults to run some tests only);
# then only the packages the chosen tests need are installed.
set -euo pipefail

usage() {
  echo "Usage: scripts/test.sh [--sanitize] [CTEST-ARGUMENTS...]"
  echo "Installs what the tests need, builds everything and runs the tests with ctest."
  echo "With ctest arguments that choose tests (-R, -L, -E), installs only the packages"
  echo "those tests need (scripts/setup.sh --unit, then --e2e, --x11 or --ansible)."
  echo "  --sanitize  build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
}
top=$(cd "$(dirname "$0")/.." && pwd)

preset=dev
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  --sanitize) preset=sanitize; shift ;;
esac

setup() { bash "$top/scripts/setup.sh" "$@"; }
# Every test's packages when all run; with a filter, what building needs
# first, then the groups of the tests it picks, known from their labels.
if [[ $# -eq 0 ]]; then setup --tests; else setup --unit; fi
cd "$top"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
if [[ $# -gt 0 ]]; then
  chosen=$(ctest --preset "$preset" --show-only=json-v1 "$@")
  groups=()
  grep -q '"e2e_tests"\|"e2e"' <<<"$chosen" && groups+=(--e2e)
  grep -q '"x11_real_keys_tests"' <<<"$chosen" && groups+=(--x11)
  grep -q '"ansible"' <<<"$chosen" && groups+=(--ansible)
  [[ ${#groups[@]} -eq 0 ]] || setup "${groups[@]}"
fi
ctest --preset "$preset" -j "$(nproc)" "$@"
