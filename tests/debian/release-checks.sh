#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package's checks on the release this runs on, in a copy of the tree
# (scripts/debian-chroot.sh runs it as root in a chroot, at /src): the build
# with its unit tests, lintian and mandoc, the autopkgtests, the collection's
# integration targets against the installed program; Ansible's linter and
# ansible-test's sanity tests on this release's ansible-core; the upgrade
# from the packages in OLD_DEBS_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
old_debs=${1:?Usage: tests/debian/release-checks.sh OLD_DEBS_DIR}
. /etc/os-release
echo "== $PRETTY_NAME: $(dpkg-query -W -f '${Package} ${Version}, ' g++ libncurses-dev lintian ansible-core ansible-lint)" >&2

started=$SECONDS
bash scripts/package.sh >/dev/null
echo "ok    package build with its unit tests, lintian, mandoc ($((SECONDS - started)) s)" >&2
started=$SECONDS
autopkgtest build-package/kestrova-install_*.changes -- null >build-package/autopkgtest.log 2>&1 ||
  { tail -n 40 build-package/autopkgtest.log >&2; echo "FAIL  autopkgtest" >&2; exit 1; }
grep -E '^(command-line|bash-completion|ansible-collection) ' build-package/autopkgtest.log | awk '!seen[$0]++' >&2
echo "ok    autopkgtest ($((SECONDS - started)) s)" >&2
started=$SECONDS
dpkg -i build-package/kestrova-install_*.deb build-package/ansible-collection-kestrova-installer_*.deb >/dev/null
bash tests/ansible/integration.sh /usr/bin/kestrova-install >build-package/integration.log 2>&1 ||
  { tail -n 60 build-package/integration.log >&2; echo "FAIL  ansible-test integration" >&2; exit 1; }
dpkg --purge kestrova-install ansible-collection-kestrova-installer >/dev/null
echo "ok    ansible-test integration against the installed program ($((SECONDS - started)) s)" >&2

started=$SECONDS
# Each on its own: linted together, the playbook's module is not looked up
# in the collection beside it.
(cd contrib/ansible && ansible-lint --nocolor example.yml)
(cd contrib/ansible/collections/ansible_collections/kestrova/installer && ansible-lint --nocolor)
bash tests/ansible/sanity.sh
echo "ok    ansible-lint and ansible-test sanity ($((SECONDS - started)) s)" >&2

if ! compgen -G "$old_debs/*.deb" >/dev/null; then
  echo "skip  upgrade: no old package in $old_debs" >&2
  exit 0
fi
started=$SECONDS
bash tests/debian/upgrade.sh "$old_debs" build-package
echo "ok    upgrade ($((SECONDS - started)) s)" >&2
