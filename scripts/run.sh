#!/usr/bin/env bash
# Builds the installer and runs it in the given directory (default: the
# current one), where it edits CONFIG.KST.
set -euo pipefail
here=$(pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$here}

bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF >/dev/null
cmake --build "$top/build-release" --target kestrova-install >/dev/null
cd "$target"
exec "$top/build-release/installer/kestrova-install"
