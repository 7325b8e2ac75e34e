#!/usr/bin/env bash
# Builds the Debian source and binary packages (the program's, its -dbgsym
# and the Ansible collection's) with dpkg-buildpackage from debian/, in a
# clean copy of the tree under build-package/, so the clone stays as it is;
# checks the .changes with lintian and the manual page with mandoc (any error
# or warning fails), and prints the paths of the two .deb files, the
# program's last. With --install it also installs both with dpkg (as root, or
# through sudo) and checks that the installed program, its manual page, its
# bash completion, its examples, its README and the Ansible collection with
# both modules are there;
# without, it installs nothing but the build dependencies on this machine.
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
out="$top/build-package"
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
source="$out/kestrova-install-$version"
rm -rf "$out"
mkdir -p "$source"
# The tree as it is on disk (uncommitted changes too), without what git ignores.
if git -C "$top" rev-parse -q --git-dir >/dev/null 2>&1; then
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    tar -C "$top" --null -T - --ignore-failed-read -cf - | tar -C "$source" -xf -
else
  tar -C "$top" --exclude='./build*' --exclude='./obj-*' --exclude=./.git -cf - . |
    tar -C "$source" -xf -
fi

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)}
(cd "$source" && dpkg-buildpackage -us -uc >"$out/build.log" 2>&1) ||
  { tail -n 60 "$out/build.log" >&2; echo "dpkg-buildpackage failed; see $out/build.log" >&2; exit 1; }
changes=$(ls "$out"/kestrova-install_"$version"_*.changes)
deb=$(ls "$out"/kestrova-install_"$version"_*.deb)
collection_deb=$(ls "$out"/ansible-collection-kestrova-installer_"$version"_all.deb)
ls "$out"/kestrova-install-dbgsym_"$version"_*.deb >/dev/null

# lintian warns on stderr that it runs as root; that is no finding.
report=$(lintian --fail-on none "$changes" 2>&1) || { echo "$report" >&2; exit 1; }
report=$(grep -v 'running with root privileges' <<<"$report" || true)
echo "lintian: ${report:-clean}" >&2
if grep -q '^[EW]:' <<<"$report"; then exit 1; fi
mandoc -Tlint "$top/docs/kestrova-install.1" >&2
echo "mandoc -Tlint: clean" >&2

if $install; then
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo)
  "${as_root[@]}" dpkg -i "$deb" "$collection_deb" >/dev/null
  /usr/bin/kestrova-install --version >/dev/null
  /usr/bin/kestrova-install --help >/dev/null
  test -f /usr/share/man/man1/kestrova-install.1.gz
  test -f /usr/share/bash-completion/completions/kestrova-install
  test -f /usr/share/doc/kestrova-install/examples/example.yml
  test -f /usr/share/doc/kestrova-install/README.md.gz
  for module in kestrova_config kestrova_config_info; do
    test -f "/usr/share/ansible/collections/ansible_collections/kestrova/installer/plugins/modules/$module.py"
    if command -v ansible-doc >/dev/null; then
      ansible-doc "kestrova.installer.$module" >/dev/null
    fi
  done
  echo "installed; /usr/bin/kestrova-install runs" >&2
fi
echo "$collection_deb"
echo "$deb"
