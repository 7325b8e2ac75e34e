#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, 30 by default) from its seed corpus. New inputs go to a
# scratch copy, never into the repository.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-30}

bash "$top/scripts/setup.sh" --fuzz
(cd "$top" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in field_editor dialogue key_decoder line_dialogue; do
  mkdir -p "$scratch/$name"
  cp "$top/tests/fuzz/corpus/$name/"* "$scratch/$name/"
  echo "fuzzing $name for ${seconds}s"
  (cd "$scratch" && "$top/build-fuzz/tests/fuzz/${name}_fuzzer" -max_total_time="$seconds" \
    -max_len=512 -print_final_stats=1 "$scratch/$name" 2>&1 | grep -E '^(Done|stat::number_of_executed_units)|ERROR|check failed|SUMMARY' )
done
