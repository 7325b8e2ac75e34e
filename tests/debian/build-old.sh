#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the binary packages of an older source tree (DIR) for the upgrade
# test, without its tests: the tree said 1.0.0 as today's did before it, so
# its version is relabelled 1.0.0~gitCOMMIT, below every later release, in
# this scratch copy only. The .debs land beside DIR.
set -euo pipefail
dir=${1:?Usage: tests/debian/build-old.sh DIR [COMMIT]}
commit=${2:-22f6a29}
cd "$dir"
sed -i "1s/^kestrova-install (1\.0\.0)/kestrova-install (1.0.0~git$commit)/" debian/changelog
[[ $(dpkg-parsechangelog -S Version) == "1.0.0~git$commit" ]] ||
  { echo "$dir/debian/changelog does not start at 1.0.0" >&2; exit 1; }
DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b
