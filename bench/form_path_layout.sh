#!/usr/bin/env bash
# Writes installer/form_path.ld: the functions a form session runs, laid out
# together at the start of the program's code. The kernel maps a program's
# pages in blocks of 64 KiB around each page it touches, so code the form
# never runs (the command line, the line dialogue, the unwinder) kept out of
# those blocks is never mapped. The entry and the exit's code come first,
# then what nearly every key runs, packed into as few pages and cache lines
# as it takes (each key finds them cold after the wait for it), then the
# rest of what a typing session runs, then what an editing session adds, so
# that a session which takes fewer paths touches fewer blocks. A function
# missing from the list only costs a page; one on it that is gone is ignored.
#
# usage: bench/form_path_layout.sh [--check]
# Builds the release binary without the layout (build-layout/: valgrind
# names no function in a section of our own), runs it under callgrind in an
# 80x25 tmux window, types the two sessions and lists every function that
# ran. With --check it writes nothing and fails, naming them, when
# functions that ran are missing from the list (it is stale: run it again
# without --check, and rebuild).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=no
[[ ${1:-} == --check ]] && check=yes
cmake -S "$top" -B "$top/build-layout" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF \
  -DKESTROVA_FORM_PATH_LAYOUT=OFF >/dev/null
cmake --build "$top/build-layout" --target kestrova-install >/dev/null
binary=$top/build-layout/installer/kestrova-install
work=$(mktemp -d)
trap 'tmux kill-session -t form-path-layout 2>/dev/null || true; rm -rf "$work"' EXIT
# One session under callgrind; its profile goes to $work/$1.
profile_session() {
  local name=$1
  shift
  rm -f "$work/CONFIG.KST" "$work/done"
  # A profile part for each wait for a key (name.1, name.2, ...), then the end.
  tmux new-session -d -x 80 -y 25 -s form-path-layout \
    "cd '$work' && TERM=xterm-256color valgrind --tool=callgrind --dump-instr=yes \
     --dump-before='*poll' --callgrind-out-file='$work/$name' '$binary'; touch '$work/done'; sleep 60"
  for _ in $(seq 300); do
    tmux capture-pane -p -t form-path-layout | grep -q "Data files" && break
    sleep 0.1
  done
  for key in "$@"; do
    tmux send-keys -t form-path-layout "$key"
    sleep 0.3
  done
  for _ in $(seq 300); do [[ -e $work/done ]] && break; sleep 0.1; done
  tmux kill-session -t form-path-layout
  [[ -s $work/$name ]] || { echo "form-path-layout: no profile of the $name session" >&2; exit 1; }
}
# What most sessions run comes first, so that they touch the fewest blocks:
# typing, a correction, the toggles and the answers; then what fewer run.
profile_session typing a b c d e f g h BSpace Enter Space Space Enter Enter Enter Enter
profile_session editing a Left Right Home End Delete F1 Escape Enter Space Escape Enter \
  n Enter N Enter Enter Enter Enter Enter
python3 - "$binary" "$check" "$top/installer/form_path.ld" "$work" <<'PY'
import bisect, os, re, subprocess, sys
binary, check, script, work = sys.argv[1:5]
def profile_parts(name):
    numbered = sorted((int(f.rsplit(".", 1)[1]), f) for f in os.listdir(work)
                      if re.fullmatch(re.escape(name) + r"\.\d+", f))
    return [os.path.join(work, f) for _, f in numbered] + [os.path.join(work, name)]
symbols = []
for line in subprocess.run(["nm", "-S", "--defined-only", binary],
                           capture_output=True, text=True, check=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 4 and parts[2] in "tTwW":
        symbols.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
symbols.sort()
starts = [s[0] for s in symbols]
# Each profile names an object once, then by number; positions are
# absolute (0x...) or relative to the one before (+n, -n, *).
def functions_run(profile):
    ran = []
    objects, current, address = {}, None, 0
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
    return ran
typing = [functions_run(part) for part in profile_parts("typing")]
editing = [functions_run(part) for part in profile_parts("editing")]
# One part per key sent, and two more; fewer means the dumps did not come
# (the wait for a key is no longer poll), and no key's code would come first.
if len(typing) < 12:
    print(f"form-path-layout: the typing session came in {len(typing)} profile parts, "
          "not one per key: is the wait for a key still poll?", file=sys.stderr)
    sys.exit(1)
# The parts between the first wait for a key and the end are one key each.
keys = typing[1:-1]
every_key = [name for part in keys for name in part
             if sum(name in other for other in keys) * 2 >= len(keys)]
ran = []
for name in every_key + [name for part in typing + editing for name in part]:
    if name not in ran:
        ran.append(name)
if check == "yes":
    listed = open(script).read()
    missing = [name for name in ran if f".text.{name} " not in listed
               and f".text.unlikely.{name[:-5]})" not in listed]
    for name in missing:
        print(f"form-path-layout: {name} ran and is not laid out", file=sys.stderr)
    sys.exit(1 if missing else 0)
with open(script, "w") as out:
    out.write("/* Made by bench/form_path_layout.sh from form sessions: the functions they\n"
              "   run, ahead of the rest of the code: what nearly every key runs first,\n"
              "   then the rest of a typing session, then what an editing session adds. */\n"
              "SECTIONS\n{\n  .text.form_path :\n  {\n"
              "    *crt1.o(.text .text.*)\n"
              "    *crtbegin*.o(.text .text.*)\n"
              "    KEEP (*(SORT_NONE(.fini)))\n")
    for name in ran:
        if name.endswith(".cold"):  # the rarely run part of a function, split off
            out.write(f"    *(.text.unlikely.{name[:-5]})\n")
        else:
            out.write(f"    *(.text.{name} .text.startup.{name})\n")
    out.write("  }\n}\nINSERT BEFORE .text;\n")
PY
[[ $check == yes ]] && { echo "form-path-layout: every function of the session is laid out"; exit 0; }
echo "installer/form_path.ld: $(grep -c '\*(.text\.' "$top/installer/form_path.ld") functions"
