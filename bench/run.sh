#!/usr/bin/env bash
# Builds a release binary and measures it in an 80x25 pseudo-terminal.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh" --tests
cmake -S "$top" -B "$top/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF >/dev/null
cmake --build "$top/build-bench" --target pty_bench >/dev/null
"$top/build-bench/bench/pty_bench" "$top/build-bench/installer/kestrova-install" "${1:-15}"
