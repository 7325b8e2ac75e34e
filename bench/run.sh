#!/usr/bin/env bash
# Builds a release binary and measures it beside dialog, whiptail and a raw
# floor in an 80x25 pseudo-terminal. Arguments: rounds (12), idle seconds (3).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh" --bench
cmake -S "$top" -B "$top/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF >/dev/null
# Quiet unless the build fails, which then says why.
if ! built=$(cmake --build "$top/build-bench" --target compare_bench 2>&1); then
  printf '%s\n' "$built" >&2
  exit 1
fi
"$top/build-bench/bench/compare_bench" "$top/build-bench/installer/kestrova-install" \
  "$top/build-bench/bench/floor_form" "${1:-12}" "${2:-3}" "$top/build-bench/bench/measure_run" \
  "$top/build-bench/bench/floor_saving_form"
