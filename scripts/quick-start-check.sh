#!/usr/bin/env bash
# Tries the README's quick start on a fresh minimal Debian, as a newcomer
# meets it: debootstrap --variant=minbase, then git, the clone in root's
# home (mode 0700), `scripts/run.sh DIR` until the form shows, then
# `scripts/test.sh`. Prints one line of figures for the README's table.
# Run as root on a Debian or Ubuntu machine with debootstrap and tmux.
set -euo pipefail

usage() {
  echo "Usage: scripts/quick-start-check.sh RELEASE [MIRROR]"
  echo "Times the quick start in a fresh minimal chroot of RELEASE (bookworm, trixie)."
  echo "  KESTROVA_BASE=TARBALL  start from this tarball of a fresh debootstrap instead"
}
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  '') usage >&2; exit 2 ;;
esac
release=$1
mirror=${2:-http://deb.debian.org/debian}
top=$(cd "$(dirname "$0")/.." && pwd)
root=$(mktemp -d /var/tmp/kestrova-fresh.XXXXXX)
session=kestrova-fresh-$$

cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  for mount in dev/pts dev proc sys; do
    umount -l "$root/$mount" 2>/dev/null || true
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

if [[ -n ${KESTROVA_BASE:-} ]]; then
  tar -C "$root" -xf "$KESTROVA_BASE"
else
  debootstrap --variant=minbase "$release" "$root" "$mirror" >/dev/null
fi
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The clone comes from this tree's committed HEAD, as `git clone URL` would.
git -C "$top" bundle create "$root/root/kestrova.bundle" HEAD >/dev/null 2>&1
in_root() { chroot "$root" /usr/bin/env -i HOME=/root TERM=xterm-256color \
  PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 bash -c "$1"; }
in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git >/dev/null 2>&1'
in_root 'chmod 0700 /root && cd /root && git -c advice.detachedHead=false clone -q kestrova.bundle kestrova-install'
cores=$(nproc)

# run.sh needs a terminal: tmux gives it one; the form is up when its
# printer question shows.
started=$(date +%s)
tmux new-session -d -s "$session" -x 80 -y 25 \
  "chroot $root /usr/bin/env -i HOME=/root TERM=xterm-256color PATH=/usr/sbin:/usr/bin:/sbin:/bin \
   LANG=C.UTF-8 bash -c 'cd /root/kestrova-install && mkdir -p /tmp/form && ./scripts/run.sh /tmp/form; \
   touch /tmp/run-ended; sleep 600'"
until tmux capture-pane -p -t "$session" | grep -q 'Does your printer use EPSON commands'; do
  if [[ -e $root/tmp/run-ended ]]; then
    tmux capture-pane -p -S -200 -t "$session" >&2
    echo "run.sh ended before the form showed" >&2
    exit 1
  fi
  sleep 1
done
run_seconds=$(($(date +%s) - started))
tmux kill-session -t "$session"

started=$(date +%s)
if in_root 'cd /root/kestrova-install && ./scripts/test.sh' >"$root/test.log" 2>&1 </dev/null; then
  outcome=passed
else
  outcome=FAILED
fi
test_seconds=$(($(date +%s) - started))
cp "$root/test.log" "/var/tmp/kestrova-quick-start-$release.log"
summary=$(grep -E 'tests passed|tests failed' "$root/test.log" | tail -n 1)
skipped=$(grep -c 'Skipped' "$root/test.log" || true)
if [[ $outcome == FAILED ]]; then
  tail -n 60 "$root/test.log" >&2
  echo "the whole log: /var/tmp/kestrova-quick-start-$release.log" >&2
fi
echo "$release, $cores cores: run.sh until the form shows ${run_seconds} s;" \
  "test.sh $outcome in ${test_seconds} s ($summary; $skipped skipped)"
[[ $outcome == passed ]]
