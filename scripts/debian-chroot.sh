#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the package's checks on another Debian release, in a minimal chroot of
# it (as root): the build with its unit tests and lintian (scripts/package.sh),
# Ansible's linter and ansible-test's sanity tests on that release's
# ansible-core, and the upgrade from the release before the collection had a
# package of its own (tests/debian/upgrade.sh).
#
#   scripts/debian-chroot.sh RELEASE [MIRROR] [-- COMMAND...]
#
# With a COMMAND, that runs in the copy of the tree instead of the checks
# (as `-- bash` for a shell there).
#
# The chroot, with the project's packages and the build dependencies in it,
# is made once and kept as a tarball under /var/cache/kestrova-ci, named
# after the release and a digest of what it holds; a later run unpacks it
# (a fresh copy each time, so no run sees another's leftovers) and makes it
# anew only when the list of packages changed or it is over a week old. The
# old release's packages are kept beside it for the same reason.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() { echo "Usage: scripts/debian-chroot.sh RELEASE [MIRROR] [-- COMMAND...]"; }
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  "" | -*) usage >&2; exit 2 ;;
esac
release=$1
shift
given_mirror=
if [[ $# -gt 0 && $1 != -- ]]; then given_mirror=$1; shift; fi
command=()
if [[ $# -gt 0 ]]; then
  [[ $1 == -- && $# -gt 1 ]] || { usage >&2; exit 2; }
  shift
  command=("$@")
fi
# The machine's own mirror, as its sources name it, unless one is given.
default_mirror() {
  { cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    sed -n 's/^URIs: *\([^ ]*\/debian\)\/*$/\1/p; s/^deb \(\[[^]]*\] \)\?\([^ ]*\/debian\)\/* .*/\2/p' |
    head -n 1
}
mirror=${given_mirror:-$(default_mirror)}
[[ -n $mirror ]] || { echo "no Debian mirror in this machine's sources; give one" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "scripts/debian-chroot.sh makes a chroot: run it as root" >&2; exit 1; }
for tool in debootstrap mount chroot; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install debootstrap)" >&2; exit 1; }
done

# The commit whose package shipped the collection inside kestrova-install.
old_commit=22f6a29
cache=/var/cache/kestrova-ci
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

# What the chroot holds: the groups of scripts/setup.sh the checks need, and
# the build dependencies, as the tree names them now.
mapfile -t lists < <(bash "$top/scripts/setup.sh" --print --package --checks)
build_depends=$(sed -n '/^Build-Depends:/,/^[^ ]/{/^Build-Depends:/p;/^ /p}' "$top/debian/control")
key=$(printf '%s\n' "$release" "$mirror" "${lists[@]}" "$build_depends" | sha256sum | cut -c1-16)
tarball="$cache/chroot-$release-$key.tar"
if command -v zstd >/dev/null; then
  tarball+=.zst
  compress=(-I 'zstd -T0 -3')
else
  compress=()
fi

work=$(mktemp -d /var/tmp/kestrova-chroot.XXXXXX)
root="$work/root"
mounted=()
cleanup() {
  local index
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
    umount "${mounted[index]}" 2>/dev/null || umount -l "${mounted[index]}"
  done
  # Never into a mount that is still there.
  if ! grep -q " $work/" /proc/mounts; then rm -rf --one-file-system "$work"; fi
}
trap cleanup EXIT

mount_system() {
  local target
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mount -t sysfs sysfs "$root/sys" && mounted+=("$root/sys")
  for target in dev dev/pts; do
    mount --bind "/$target" "$root/$target" && mounted+=("$root/$target")
  done
}
unmount_system() {
  local index
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do umount "${mounted[index]}"; done
  mounted=()
}
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

fresh() { [[ -f $tarball ]] && [[ -n $(find "$tarball" -mmin -$((7 * 24 * 60))) ]]; }

started=$SECONDS
if fresh; then
  mkdir "$root"
  tar -C "$root" "${compress[@]}" -xpf "$tarball"
  echo "chroot of $release unpacked from $tarball ($((SECONDS - started)) s)" >&2
else
  echo "making a chroot of $release from $mirror" >&2
  debootstrap --variant=minbase "$release" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # Nothing installed here may start a service.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 0755 "$root/usr/sbin/policy-rc.d"
  mount_system
  mkdir -p "$root/tmp/build-depends/debian"
  cp "$top/debian/control" "$top/debian/changelog" "$root/tmp/build-depends/debian/"
  read -ra with_recommendations <<<"${lists[0]}"
  read -ra without_recommendations <<<"${lists[1]}"
  {
    in_root apt-get update -qq
    in_root apt-get install -y -qq "${with_recommendations[@]}"
    in_root apt-get install -y -qq --no-install-recommends "${without_recommendations[@]}"
    in_root apt-get build-dep -y -qq /tmp/build-depends
    in_root apt-get clean
  } >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log" >&2; exit 1; }
  rm -rf "$root/tmp/build-depends"
  unmount_system
  rm -f "$cache/chroot-$release-"*
  tar -C "$root" "${compress[@]}" -cpf "$tarball.part" .
  mv "$tarball.part" "$tarball"
  echo "chroot of $release made and kept in $tarball ($((SECONDS - started)) s)" >&2
fi
mount_system

# The tree as it is on disk, as scripts/package.sh takes it, at /src.
mkdir "$root/src"
if git -C "$top" rev-parse -q --git-dir >/dev/null 2>&1; then
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    tar -C "$top" --null -T - --ignore-failed-read -cf - | tar -C "$root/src" -xf -
else
  tar -C "$top" --exclude='./build*' --exclude='./obj-*' --exclude=./.git -cf - . |
    tar -C "$root/src" -xf -
fi

# The old release's packages, built here once with this chroot's compiler.
old_debs="$cache/old-$release-$old_commit-$key"
mkdir "$root/old-debs"
if [[ ! -d $old_debs ]] && ! git -C "$top" rev-parse -q --verify "$old_commit^{commit}" >/dev/null 2>&1; then
  # A tree without its history: the checks say the upgrade is not tested.
  echo "commit $old_commit is not in this tree: no package to upgrade from" >&2
elif [[ ! -d $old_debs ]]; then
  started=$SECONDS
  mkdir "$root/old"
  git -C "$top" archive --prefix=kestrova-install/ "$old_commit" | tar -C "$root/old" -xf -
  in_root bash /src/tests/debian/build-old.sh /old/kestrova-install >"$work/old.log" 2>&1 ||
    { tail -n 40 "$work/old.log" >&2; exit 1; }
  rm -rf "$cache/old-$release-"*
  mkdir "$old_debs.part"
  cp "$root"/old/*.deb "$old_debs.part/"
  mv "$old_debs.part" "$old_debs"
  rm -rf "$root/old"
  echo "the package of $old_commit built for $release ($((SECONDS - started)) s)" >&2
fi
[[ ! -d $old_debs ]] || cp "$old_debs"/*.deb "$root/old-debs/"

# The build's options and CI's warnings-as-errors go in; nothing else of
# this machine's environment does.
passed=()
for name in DEB_BUILD_OPTIONS KESTROVA_WERROR; do
  [[ -z ${!name:-} ]] || passed+=("$name=${!name}")
done
[[ ${#command[@]} -gt 0 ]] || command=(bash tests/debian/release-checks.sh /old-debs)
in_root env "${passed[@]}" sh -c 'cd /src && exec "$@"' sh "${command[@]}"
