#!/usr/bin/env bash
# Builds the installer (the hardened Release build) and runs its form in the
# given directory (default: the current one), where it edits CONFIG.KST.
set -euo pipefail

usage() {
  echo "Usage: scripts/run.sh [DIR]"
  echo "Builds kestrova-install and runs it in DIR (default: the current directory),"
  echo "where it shows and edits DIR/CONFIG.KST on the form. Needs a terminal."
}
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  -*) usage >&2; exit 2 ;;
esac
[[ $# -le 1 ]] || { usage >&2; exit 2; }

here=$(pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$here}
if [[ ! -d "$target" ]]; then
  echo "scripts/run.sh: $target: no such directory" >&2
  exit 2
fi
# The form needs a terminal; say so now rather than after a build.
if [[ ! -t 0 || ! -t 1 ]]; then
  echo "scripts/run.sh: needs a terminal on standard input and output (the form runs there)" >&2
  exit 1
fi

bash "$top/scripts/setup.sh"
(cd "$top" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
cd "$target"
exec "$top/build-release/installer/kestrova-install"
