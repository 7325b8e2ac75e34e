#!/usr/bin/env bash
# Installs the Debian packages that building needs, and with a group name
# those of the tests, the fuzzers, the benchmark, the package or the linters:
# with apt-get as root, through sudo otherwise. When neither can install
# them, it prints the line to run as root and fails.
set -euo pipefail

usage() {
  echo "Usage: scripts/setup.sh [--tests | --fuzz | --bench | --package | --lint]"
  echo "Installs what building (and the group named) needs from Debian's packages."
}

packages=(g++ cmake ninja-build pkg-config libncurses-dev ncurses-base ncurses-bin)
case "${1:-}" in
  "") ;;
  --tests) packages+=(libgtest-dev libvterm-dev valgrind bash e2fsprogs ansible-core) ;;
  --fuzz) packages+=(clang libclang-rt-dev libvterm-dev) ;;
  --bench) packages+=(libvterm-dev dialog whiptail) ;;
  --package) packages+=(dpkg-dev file lintian mandoc) ;;
  --lint) packages+=(clang-format clang-tidy libgtest-dev libvterm-dev dialog whiptail) ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
# The terminal matrix's st-256color entry.
[[ "${1:-}" == --tests ]] && packages+=(ncurses-term)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root="apt-get update && apt-get install -y ${missing[*]}"
cannot_install() {
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "$1; run this as root, then try again:" >&2
  echo "  $as_root" >&2
  exit 1
}

if [[ $(id -u) -eq 0 ]]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt_get=(sudo apt-get)
else
  cannot_install "There is no sudo on this machine"
fi
echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! "${apt_get[@]}" update -qq || ! "${apt_get[@]}" install -y -qq "${missing[@]}" >/dev/null; then
  [[ $(id -u) -eq 0 ]] && { echo "apt-get could not install ${missing[*]}" >&2; exit 1; }
  cannot_install "sudo apt-get did not succeed"
fi
