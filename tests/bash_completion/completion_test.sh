#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sources the bash completion and asks it, as bash would, for the words of
# command lines typed so far; checks what it offers, with "=" one of the word
# breaks (bash's default) and without.
# Usage: completion_test.sh COMPLETION-FILE KESTROVA-INSTALL
set -uo pipefail
completion=$(realpath "$1") binary=$(realpath "$2")
# shellcheck source=/dev/null
source "$completion"
failures=0

# The words of LINE as bash splits them at spaces and, when "=" breaks words,
# around each "=".
split_line() {
  local line=$1 word
  words=()
  for word in $line; do
    if [[ $COMP_WORDBREAKS == *=* && $word == *=* ]]; then
      words+=("${word%%=*}" "=")
      [[ -z ${word#*=} ]] || words+=("${word#*=}")
    else
      words+=("$word")
    fi
  done
  [[ $line == *" " ]] && words+=("")
}

# expect LINE WORD...: what completing at the end of LINE offers, in order.
expect() {
  local line=$1
  shift
  split_line "$line"
  COMP_WORDS=("${words[@]}") COMP_CWORD=$((${#words[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
  COMPREPLY=()
  _kestrova_install kestrova-install "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
  # Sorted: directories come in the file system's order.
  local got wanted
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
  wanted=$(printf '%s\n' "$@" | sort | paste -sd' ')
  if [[ $got != "$wanted" ]]; then
    echo "FAIL  [$line] (breaks: '$COMP_WORDBREAKS'): offered '$got', wanted '$wanted'"
    failures=$((failures + 1))
  fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/kestrova" "$scratch/kiosk"
: >"$scratch/keep-out"
cd "$scratch" || exit 1

for breaks in $'"\'><=;|&(: \t\n' $'"\'><;|&(: \t\n'; do
  COMP_WORDBREAKS=$breaks
  # With "=" a break the value is completed alone; without, the whole word.
  if [[ $breaks == *=* ]]; then p=(); else p=(--display= --printer= --directory=); fi
  expect "kestrova-install --display=" \
    "${p[0]:-}640x200" "${p[0]:-}640x350" "${p[0]:-}640x480" "${p[0]:-}720x348" \
    "${p[0]:-}720x350" "${p[0]:-}720x400"
  expect "kestrova-install --display=72" "${p[0]:-}720x348" "${p[0]:-}720x350" "${p[0]:-}720x400"
  expect "kestrova-install --display=800" ""
  expect "kestrova-install --printer=" "${p[1]:-}EPSON" "${p[1]:-}IBM"
  expect "kestrova-install --printer=i" "${p[1]:-}ibm"
  expect "kestrova-install --printer=E" "${p[1]:-}EPSON"
  expect "kestrova-install --directory=k" "${p[2]:-}kestrova" "${p[2]:-}kiosk"
  expect "kestrova-install --data-dir=C" ""
  expect "kestrova-install -C ke" kestrova
  expect "kestrova-install --directory ki" kiosk
  expect "kestrova-install --display 640x2" 640x200
  expect "kestrova-install --printer " EPSON IBM
  expect "kestrova-install --data-dir " ""
  expect "kestrova-install -C keep" ""
  expect "kestrova-install --sh" --show
  expect "kestrova-install --show --j" --json
  expect "kestrova-install --di" --directory= --display=
done

# Every option the program's --help names is offered.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
split_line "kestrova-install -"
COMP_WORDS=("${words[@]}") COMP_CWORD=1
_kestrova_install
offered=" ${COMPREPLY[*]} "
for option in $("$binary" --help | grep -oE '(^|[ ,[])-(-[a-z][a-z-]*=?|[A-Za-z])' | tr -d ' ,[' | sort -u); do
  if [[ $offered != *" $option "* && $offered != *" $option= "* ]]; then
    echo "FAIL  --help names $option, the completion does not offer it (offered:$offered)"
    failures=$((failures + 1))
  fi
done

[[ $(complete -p kestrova-install) == "complete -F _kestrova_install kestrova-install" ]] ||
  { echo "FAIL  the completion is not registered for kestrova-install"; failures=$((failures + 1)); }
((failures == 0)) && echo "ok    every completion offered what it should"
((failures == 0))
