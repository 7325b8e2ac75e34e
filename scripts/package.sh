#!/usr/bin/env bash
# Builds the Debian package (hardened Release build), checks it with lintian
# and the manual page with mandoc (any error or warning fails), and prints the
# package's path as the last line. With --install it also installs it with
# dpkg (as root, or through sudo) and checks that the installed program and
# its manual page are there; without, it installs nothing on this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() { echo "Usage: scripts/package.sh [--install]"; }
install=false
case "${1:-}" in
  "") ;;
  --install) install=true ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

bash "$top/scripts/setup.sh" --package
build="$top/build-package"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF >/dev/null
cmake --build "$build" >/dev/null
rm -f "$build"/kestrova-install_*.deb
(cd "$build" && cpack >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/kestrova-install_*.deb)

# lintian warns on stderr that it runs as root; that is no finding.
report=$(lintian --fail-on none "$deb" 2>&1) || { echo "$report" >&2; exit 1; }
report=$(grep -v 'running with root privileges' <<<"$report" || true)
echo "lintian: ${report:-clean}" >&2
if grep -q '^[EW]:' <<<"$report"; then exit 1; fi
mandoc -Tlint "$top/docs/kestrova-install.1" >&2
echo "mandoc -Tlint: clean" >&2

if $install; then
  if [[ $(id -u) -eq 0 ]]; then dpkg -i "$deb" >/dev/null; else sudo dpkg -i "$deb" >/dev/null; fi
  /usr/bin/kestrova-install --version >/dev/null
  /usr/bin/kestrova-install --help >/dev/null
  test -f /usr/share/man/man1/kestrova-install.1.gz
  echo "installed; /usr/bin/kestrova-install runs" >&2
fi
echo "$deb"
