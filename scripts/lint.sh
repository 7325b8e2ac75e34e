#!/usr/bin/env bash
# Checks the formatting (clang-format) and runs clang-tidy over everything
# the build compiles, with the repository's own configurations.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh" --lint
cd "$top"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
cmake --preset dev >/dev/null
cmake --build --preset dev >/dev/null
run-clang-tidy -p "$top/build" -quiet -j "$(nproc)" "$top/(platform|protocol|system|field_editor|installer|tests|bench)/" \
  >"$top/build/clang-tidy.log" 2>&1 || { grep -E "warning:|error:" "$top/build/clang-tidy.log"; exit 1; }
echo "clang-format and clang-tidy: clean"
