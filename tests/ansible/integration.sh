#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the collection's integration targets (tests/integration/targets/ in
# the collection) with `ansible-test integration --local`, offline, against
# the kestrova-install given (by default the one on PATH):
#
#   tests/ansible/integration.sh [PATH-OF-KESTROVA-INSTALL [TARGET...]]
#
# As for the sanity tests, the collection is copied to a path that ends in
# ansible_collections/kestrova/installer in a scratch directory, and
# ansible-test runs on this machine's Python and packages (--local), with
# nothing to install; the program's path reaches the targets as the
# variable kestrova_binary, through integration_config.yml in the copy.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
collection="$top/contrib/ansible/collections/ansible_collections/kestrova/installer"
binary=${1:-$(command -v kestrova-install || true)}
[[ $# -eq 0 ]] || shift
[[ -n $binary && -x $binary ]] || { echo "no kestrova-install to test: give its path" >&2; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/ansible_collections/kestrova/installer"
mkdir -p "$copy"
tar -C "$collection" --exclude=./.ansible --exclude=./.cache -cf - . | tar -C "$copy" -xf -
printf 'kestrova_binary: %s\n' "$(python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$binary")" \
  >"$copy/tests/integration/integration_config.yml"
export HOME="$scratch/home" ANSIBLE_NOCOLOR=1 LC_ALL=C.UTF-8
mkdir "$HOME"
python=$(sed -n '1s/^#! *//p' "$(command -v ansible-test)" | cut -d' ' -f1)
version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
cd "$copy"
ansible-test integration --local --python "$version" --color no "$@" 2>&1
