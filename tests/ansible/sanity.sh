#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every test of `ansible-test sanity` on the collection kestrova.installer,
# offline. ansible-test wants a collection at a path that ends in
# ansible_collections/NAMESPACE/NAME, and pip-installs pinned tools into a
# virtual environment for each test that needs any; without a network that
# install cannot run. So the collection is copied to such a path in a
# scratch directory (nothing is written into the tree), and each test that
# asks for an environment gets one that sees this machine's packages
# (pylint, pycodestyle, voluptuous, yamllint, jinja2, PyYAML from Debian,
# which scripts/setup.sh --checks installs).
#
# One test this cannot run everywhere: validate-modules of newer releases of
# ansible-core (Debian 13's 2.19) imports the Python package
# antsibull-docs-parser, which Debian does not ship. There it is
# named as skipped, with the reason; where it imports what it needs (Debian
# 12's 2.14), it runs and must pass. Every other test must pass everywhere.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
collection="$top/contrib/ansible/collections/ansible_collections/kestrova/installer"
bash "$top/scripts/setup.sh" --checks

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/ansible_collections/kestrova/installer"
mkdir -p "$copy"
# Without ansible-lint's working directory (.ansible/, made by its newer
# releases where it runs), which holds the collection once more by a link.
tar -C "$collection" --exclude=./.ansible --exclude=./.cache -cf - . | tar -C "$copy" -xf -
export HOME="$scratch/home" ANSIBLE_NOCOLOR=1 LC_ALL=C.UTF-8
mkdir "$HOME"
# ansible-test's own python: the one its script names, which has ansible.
python=$(sed -n '1s/^#! *//p' "$(command -v ansible-test)" | cut -d' ' -f1)
version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
sanity() { (cd "$copy" && ansible-test sanity --local --python "$version" --color no "$@" 2>&1); }

status=0 skipped=()
for test in $(sanity --list-tests | grep -v '^WARNING'); do
  output=$(sanity --test "$test") && { echo "ok    $test"; continue; }
  # "... at "ENV/bin/python" does not have pip available": the environment
  # it meant to fill from the network.
  venv=$(sed -n 's/^FATAL: Python .* at "\(.*\)\/bin\/python" does not have pip available\.$/\1/p' \
    <<<"$output")
  if [[ -n $venv ]]; then
    rm -rf "$venv"
    "$python" -m venv --system-site-packages --without-pip "$venv"
    echo '[]' >"$venv/meta.install.json"
    "$python" -c 'import yaml; print("true" if yaml.__with_libyaml__ else "false")' >"$venv/meta.yaml.json"
    : >"$venv/marker.txt"
    output=$(sanity --test "$test") && { echo "ok    $test (with this machine's packages)"; continue; }
  fi
  if [[ $test == validate-modules ]] &&
    grep -q "^ModuleNotFoundError: No module named 'antsibull_docs_parser'" <<<"$output"; then
    echo "skip  $test: ansible-core $(ansible --version | sed -n '1s/.*core \([0-9.]*\).*/\1/p') needs the" \
      "Python package antsibull-docs-parser for it, which Debian does not ship"
    skipped+=("$test")
    continue
  fi
  echo "FAIL  $test"
  sed 's/^/      /' <<<"$output"
  status=1
done
[[ ${#skipped[@]} -eq 0 ]] || echo "not run here: ${skipped[*]}"
exit $status
