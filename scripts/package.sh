#!/usr/bin/env bash
# Builds the Debian package and checks that it installs and that the installed
# program runs. As root it installs with dpkg; otherwise it unpacks into a
# scratch directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh" --package
build="$top/build-package"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF >/dev/null
cmake --build "$build" >/dev/null
(cd "$build" && cpack >/dev/null)
deb=$(ls "$build"/kestrova-install_*.deb)
echo "built $(basename "$deb")"
dpkg-deb --field "$deb" Depends
if [[ $(id -u) -eq 0 ]]; then
  dpkg -i "$deb" >/dev/null
  program=/usr/bin/kestrova-install
  man -w kestrova-install >/dev/null 2>&1 || test -f /usr/share/man/man1/kestrova-install.1.gz -o -f /usr/share/man/man1/kestrova-install.1
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  program="$root/usr/bin/kestrova-install"
  test -f "$root/usr/share/man/man1/kestrova-install.1"
fi
"$program" --version
"$program" --help >/dev/null
echo "the installed program runs"
