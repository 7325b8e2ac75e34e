#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The upgrade from the package that shipped the Ansible collection inside
# kestrova-install to today's two packages, as root on a system where
# neither is installed (a chroot: it installs and purges both):
#
#   tests/debian/upgrade.sh OLD_DEBS_DIR NEW_DEBS_DIR
#
# Each way an administrator upgrades must end with both packages at the new
# version and the module found by its name: apt given both .deb files, dpkg
# given both, apt upgrading the whole system from a repository that has
# them, and apt asked for the collection alone.
set -euo pipefail
old_dir=$(cd "${1:?Usage: tests/debian/upgrade.sh OLD_DEBS_DIR NEW_DEBS_DIR}" && pwd)
new_dir=$(cd "${2:?Usage: tests/debian/upgrade.sh OLD_DEBS_DIR NEW_DEBS_DIR}" && pwd)
export DEBIAN_FRONTEND=noninteractive ANSIBLE_NOCOLOR=1
unset ANSIBLE_COLLECTIONS_PATH ANSIBLE_COLLECTIONS_PATHS ANSIBLE_CONFIG
program=kestrova-install collection=ansible-collection-kestrova-installer
module=kestrova.installer.kestrova_config
changelog=/usr/share/ansible/collections/ansible_collections/kestrova/installer/CHANGELOG.md
old_deb=$(ls "$old_dir"/${program}_*.deb)
new_deb=$(ls "$new_dir"/${program}_*.deb)
new_version=$(dpkg-deb -f "$new_deb" Version)
collection_deb=$(ls "$new_dir"/${collection}_"$new_version"_all.deb)

scratch=$(mktemp -d)
source_list=/etc/apt/sources.list.d/kestrova-upgrade-test.list
cleanup() {
  rm -rf "$scratch" "$source_list"
  dpkg --purge "$program" "$collection" >/dev/null 2>&1 || true
}
trap cleanup EXIT
export HOME="$scratch"
fail() { echo "FAIL  $*" >&2; [[ ! -s $scratch/log ]] || sed 's/^/      /' "$scratch/log" >&2; exit 1; }

# The new packages in a repository of their own, for apt to upgrade from.
mkdir "$scratch/repository"
cp "$new_deb" "$collection_deb" "$scratch/repository/"
(cd "$scratch/repository" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
echo "deb [trusted=yes] file:$scratch/repository ./" >"$source_list"
apt_get() { apt-get -y -q -o Debug::NoLocking=0 "$@"; }
apt_get update -o Dir::Etc::sourcelist="$source_list" -o Dir::Etc::sourceparts=- \
  -o APT::Get::List-Cleanup=0 >"$scratch/log" 2>&1 || fail "apt-get update of the test repository"

install_old() {
  dpkg --purge "$program" "$collection" >/dev/null 2>&1 || true
  dpkg -i "$old_deb" >"$scratch/log" 2>&1 || fail "installing $(basename "$old_deb")"
  [[ $(dpkg-query -S "$changelog" 2>/dev/null) == "$program: $changelog" ]] ||
    fail "the old package does not ship the collection: this test upgrades from nothing"
}
upgraded() {
  local name
  for name in "$program" "$collection"; do
    [[ $(dpkg-query -W -f '${Status} ${Version}' "$name" 2>/dev/null) == "install ok installed $new_version" ]] ||
      fail "$1: $name is not installed at $new_version: $(dpkg-query -W -f '${Status} ${Version}' "$name" 2>&1)"
  done
  [[ $(dpkg-query -S "$changelog") == "$collection: $changelog" ]] || fail "$1: $changelog is not the collection's"
  ansible-doc "$module" >"$scratch/log" 2>&1 || fail "$1: ansible-doc $module"
  # "> KESTROVA.INSTALLER.KESTROVA_CONFIG (" before ansible-core 2.19, "> MODULE kestrova..." since.
  grep -qiE "^> (MODULE )?${module//./\\.} " "$scratch/log" || fail "$1: ansible-doc shows no module"
  kestrova-install --version >/dev/null || fail "$1: the program does not run"
  echo "ok    $1"
}

# Each way on its own (a failure is told and the next still runs), from the
# old package alone.
status=0
way() { (install_old && "$@") || status=1; }
# apt orders the two itself; dpkg takes them in the order given, and is
# given the program first: the collection first would break the old program
# still installed (Breaks), which dpkg leaves to apt.
both_files_by_apt() {
  apt_get install "$collection_deb" "$new_deb" >"$scratch/log" 2>&1 ||
    fail "apt-get install of both new .deb files"
  upgraded "apt-get install of both new .deb files over $(basename "$old_deb")"
}
both_by_dpkg() {
  dpkg -i "$new_deb" "$collection_deb" >"$scratch/log" 2>&1 || fail "dpkg -i of both new packages"
  upgraded "dpkg -i of the new program, then the collection"
}
whole_system_by_apt() {
  apt_get full-upgrade >"$scratch/log" 2>&1 || fail "apt-get full-upgrade"
  upgraded "apt-get full-upgrade: the program brings the collection along"
}
collection_by_apt() {
  apt_get install "$collection" >"$scratch/log" 2>&1 || fail "apt-get install $collection"
  upgraded "apt-get install $collection over the old program"
}
way both_files_by_apt
way both_by_dpkg
way whole_system_by_apt
way collection_by_apt
exit $status
