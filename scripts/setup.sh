#!/usr/bin/env bash
# Installs the Debian packages that building (and, with --tests, testing)
# needs: with apt-get as root, through sudo otherwise, or says what to run.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libncurses-dev ncurses-base ncurses-bin)
case "${1:-}" in
  --tests) packages+=(libgtest-dev libvterm-dev valgrind bash) ;;
  --fuzz) packages+=(clang libclang-rt-dev libvterm-dev) ;;
  --bench) packages+=(libvterm-dev dialog whiptail) ;;
  --package) packages+=(dpkg-dev file) ;;
  --lint) packages+=(clang-format clang-tidy libgtest-dev libvterm-dev dialog whiptail) ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt_get=(sudo apt-get)
else
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq "${missing[@]}"
