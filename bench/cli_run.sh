#!/usr/bin/env bash
# Builds a release binary and times the command line (--show, --show --json,
# an unchanged set) beside a plain cat of CONFIG.KST, alternating, medians.
# Argument: rounds (200).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF >/dev/null
cmake --build "$top/build-bench" --target cli_bench kestrova-install >/dev/null
"$top/build-bench/bench/cli_bench" "$top/build-bench/installer/kestrova-install" "${1:-200}"
