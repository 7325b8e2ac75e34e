#!/usr/bin/env bash
# Installs the Debian packages that building needs, and with group names
# those of the tests, the fuzzers, the benchmark, the package, the linters or
# CI's other checks (--all: every group, what CI installs): with apt-get as root, through sudo
# otherwise. When neither can install them, it prints the line to run as
# root and fails. This is the one list of the project's packages.
set -euo pipefail

usage() {
  echo "Usage: scripts/setup.sh [--print] [--tests] [--unit] [--e2e] [--x11] [--ansible] [--fuzz]"
  echo "                        [--bench] [--package] [--lint] [--checks] [--all]"
  echo "Installs what building (and the groups named) needs from Debian's packages."
  echo "  --tests  every test's: --unit, --e2e (the real binary), --x11 (real emulators),"
  echo "           --ansible (the playbooks)"
  echo "  --print  install nothing: print the packages, those with their recommendations on"
  echo "           the first line, those without on the second (CI installs them itself)"
}

packages=(g++ cmake ninja-build pkg-config libncurses-dev ncurses-base ncurses-bin)
# Installed without their recommendations: ansible-core's bring the whole
# community collection (258 MB), which nothing here uses.
bare_packages=()
groups=()
print_only=false
for group in "$@"; do
  if [[ $group == --print ]]; then
    print_only=true
  elif [[ $group == --all ]]; then
    groups=(--tests --fuzz --bench --package --lint --checks)
    # CI's own: the clone it makes to run tests from a private directory.
    packages+=(git)
  else
    groups+=("$group")
  fi
done
for ((i = 0; i < ${#groups[@]}; i++)); do
  group=${groups[i]}
  case "$group" in
    --tests) groups+=(--unit --e2e --x11 --ansible) ;;
    # ncurses-term: the entries the terminal tests load (st-256color and
    # the like).
    --unit) packages+=(libgtest-dev libvterm-dev ncurses-term) ;;
    # The real binary: valgrind runs it, chattr (e2fsprogs) makes files
    # immutable, tmux is one of its terminals, strace counts the system calls
    # a typed key costs.
    --e2e) packages+=(libgtest-dev libvterm-dev ncurses-term valgrind bash e2fsprogs tmux strace) ;;
    # The X server, xdotool, the emulators and their font: the real-key
    # test; two VTE terminals and imagemagick's import: the cursor's
    # screenshots.
    --x11)
      bare_packages+=(xvfb xdotool xterm rxvt-unicode stterm sakura xfce4-terminal imagemagick
        fonts-dejavu-core)
      ;;
    --ansible) bare_packages+=(ansible-core) ;;
    --fuzz) packages+=(clang libclang-rt-dev libvterm-dev) ;;
    --bench) packages+=(libvterm-dev dialog whiptail valgrind tmux) ;;
    --package)
      packages+=(build-essential debhelper dpkg-dev file lintian mandoc libgtest-dev libvterm-dev)
      # The autopkgtests, run on this machine (bash-completion: the loader they check).
      bare_packages+=(autopkgtest bash-completion ansible-core)
      ;;
    --lint) packages+=(clang-format clang-tidy libgtest-dev libvterm-dev dialog whiptail) ;;
    --checks)
      # CI's other checks: the licences, Ansible's linter, and what
      # ansible-test's sanity tests run besides ansible-core, offline
      # (tests/ansible/sanity.sh).
      bare_packages+=(reuse ansible-core ansible-lint git pylint python3-pycodestyle
        python3-voluptuous python3-yaml python3-jinja2 yamllint)
      ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

# Groups share packages: each is named once.
dedupe() { printf '%s\n' "$@" | awk 'NF && !seen[$0]++' | tr '\n' ' ' | sed 's/ $//'; }
read -ra packages <<<"$(dedupe "${packages[@]}")"
read -ra bare_packages <<<"$(dedupe "${bare_packages[@]}")"
if $print_only; then
  echo "${packages[*]}"
  echo "${bare_packages[*]}"
  exit 0
fi

is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
missing=() missing_bare=()
for package in "${packages[@]}"; do is_installed "$package" || missing+=("$package"); done
for package in "${bare_packages[@]}"; do is_installed "$package" || missing_bare+=("$package"); done
[[ ${#missing[@]} -eq 0 && ${#missing_bare[@]} -eq 0 ]] && exit 0

as_root="apt-get update"
[[ ${#missing[@]} -eq 0 ]] || as_root+=" && apt-get install -y ${missing[*]}"
[[ ${#missing_bare[@]} -eq 0 ]] ||
  as_root+=" && apt-get install -y --no-install-recommends ${missing_bare[*]}"
cannot_install() {
  echo "These Debian packages are missing: ${missing[*]} ${missing_bare[*]}" >&2
  echo "$1; run this as root, then try again:" >&2
  echo "  $as_root" >&2
  exit 1
}

if [[ $(id -u) -eq 0 ]]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt_get=(sudo apt-get)
else
  cannot_install "There is no sudo on this machine"
fi
echo "Installing ${missing[*]} ${missing_bare[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
install_all() {
  # Another apt-get may hold the lock for a while: wait for it, do not fail.
  "${apt_get[@]}" -o DPkg::Lock::Timeout=600 update -qq || return 1
  if [[ ${#missing[@]} -gt 0 ]]; then
    "${apt_get[@]}" -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null || return 1
  fi
  if [[ ${#missing_bare[@]} -gt 0 ]]; then
    "${apt_get[@]}" -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
      "${missing_bare[@]}" >/dev/null || return 1
  fi
}
if ! install_all; then
  [[ $(id -u) -eq 0 ]] && { echo "apt-get could not install ${missing[*]} ${missing_bare[*]}" >&2; exit 1; }
  cannot_install "sudo apt-get did not succeed"
fi
