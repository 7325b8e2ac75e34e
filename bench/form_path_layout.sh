#!/usr/bin/env bash
# Writes installer/form_path.ld: the functions a form session runs, laid out
# together at the start of the program's code. The kernel maps a program's
# pages in blocks of 64 KiB around each page it touches, so code the form
# never runs (the command line, the line dialogue, the unwinder) kept out of
# those blocks is never mapped. The entry and the exit's code come first, the
# functions after them in the order they first ran, so that a session which
# takes fewer paths touches less. A function missing from the list only costs
# a page; one on it that is gone is ignored.
#
# usage: bench/form_path_layout.sh [release-binary]
# Runs the binary under callgrind in an 80x25 tmux window, types a session
# (letters, an arrow, a refused key, the toggles, the yes/no answers, the
# confirmation) and lists every function that ran.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$top/build-bench/installer/kestrova-install}
work=$(mktemp -d)
trap 'tmux kill-session -t form-path-layout 2>/dev/null || true; rm -rf "$work"' EXIT
tmux new-session -d -x 80 -y 25 -s form-path-layout \
  "cd '$work' && TERM=xterm-256color valgrind --tool=callgrind --dump-instr=yes \
   --callgrind-out-file='$work/profile' '$binary'; touch '$work/done'; sleep 60"
wait_for() {
  for _ in $(seq 300); do
    tmux capture-pane -p -t form-path-layout | grep -q "$1" && return 0
    sleep 0.1
  done
  echo "form-path-layout: no '$1' on the screen" >&2
  exit 1
}
wait_for "Data files"
for key in a b c BSpace Left Right F1 Enter Space Space Enter n Enter Escape Enter Enter Enter Enter; do
  tmux send-keys -t form-path-layout "$key"
  sleep 0.3
done
for _ in $(seq 300); do [[ -e $work/done ]] && break; sleep 0.1; done
[[ -s $work/profile ]] || { echo "form-path-layout: no profile" >&2; exit 1; }
python3 - "$binary" "$work/profile" > "$top/installer/form_path.ld" <<'PY'
import bisect, re, subprocess, sys
binary, profile = sys.argv[1], sys.argv[2]
symbols = []
for line in subprocess.run(["nm", "-S", "--defined-only", binary],
                           capture_output=True, text=True, check=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 4 and parts[2] in "tTwW":
        symbols.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
symbols.sort()
starts = [s[0] for s in symbols]
objects, current, address, ran = {}, None, 0, []
for line in open(profile):
    m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?", line)
    if m:
        if m.group(3):
            objects[m.group(2)] = m.group(3).strip()
        if m.group(1) == "ob":
            current = objects.get(m.group(2))
        continue
    if line.startswith("calls="):
        continue
    token = line.split(" ", 1)[0].strip()
    if token.startswith("0x"):
        address = int(token, 16)
    elif token[:1] in "+-" and token[1:].isdigit():
        address += int(token)
    elif token != "*":
        continue
    if current == binary:
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and address < symbols[i][0] + max(symbols[i][1], 1):
            name = symbols[i][2]
            if name not in ran:
                ran.append(name)
print("/* Made by bench/form_path_layout.sh from a form session: the functions it")
print("   runs, in the order they first ran, ahead of the rest of the code. */")
print("SECTIONS\n{\n  .text.form_path :\n  {")
print("    *crt1.o(.text .text.*)")
print("    KEEP (*(SORT_NONE(.fini)))")
for name in ran:
    if name.endswith(".cold"):  # the rarely run part of a function, split off
        print(f"    *(.text.unlikely.{name[:-5]})")
    else:
        print(f"    *(.text.{name} .text.startup.{name})")
print("  }\n}\nINSERT BEFORE .text;")
PY
echo "installer/form_path.ld: $(grep -c '\*(.text\.' "$top/installer/form_path.ld") functions"
