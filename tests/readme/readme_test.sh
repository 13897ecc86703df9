#!/usr/bin/env bash
# Runs every command block of README.md, in the order written, in a fresh copy of the repository
# (its tracked files and any new ones not ignored, as they are in the working tree), the way a
# newcomer would: from the copy's top folder, with a home and a temporary folder of the test's
# own, standard input not a terminal, and under Xvfb, where every Lystran window that opens is
# left with Esc (and, held on its farewell, dismissed with another key). A block that fails ends
# the test. Blocks the README marks `<!-- readme-test: skip (WHY) -->` are listed, not run.
# Afterwards no step may have left a new file in the copy outside its build folders.
#
# The copy builds once (scripts/run.sh, then the rest of the by-hand build), with the job count
# LYSTRAN_README_JOBS (default 8) standing for `nproc`.
#
# usage: readme_test.sh SOURCE_DIR WORK_DIR
# Exit status 77 (skipped) when git, Xvfb or xdotool is not installed, or the source is not a git
# working tree.
set -u

source_dir=$(readlink -f "$1")
work=$2
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")

for tool in git Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "SKIP: $source_dir is not a git working tree (its files cannot be told from build output)"
  exit 77
fi

xvfb_pid=""
block_pid=""
cleanup() {
  [ -n "$block_pid" ] && kill -KILL -- "-$block_pid" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$work"
mkdir -p "$work/clone" "$work/home" "$work/tmp" "$work/blocks"
clone="$work/clone"

# The working tree's files, not the last commit's: the README is tested as it is being edited.
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -C "$clone" -xf - || fail "cannot copy the repository"
[ -f "$clone/README.md" ] || fail "no README.md in $source_dir"
(cd "$clone" && find . -path ./build -prune -o -type f -print | sort) >"$work/files-before"

count=$(awk -v out="$work/blocks" -f "$here/readme_blocks.awk" "$clone/README.md") ||
  fail "README.md cannot be split into blocks"
[ "$count" -gt 0 ] || fail "README.md has no command blocks"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(head -n1 "$work/display")"

# Every Lystran window ("Lystran", or "Lystran - FILE" when it shows a file) is looked at until it shows the document's page (the graphics screen's many
# colours, not the farewell's few, which is all a missing or failing document shows), for at most
# a minute after it appeared: a busy machine takes its time to compose the page, a window that
# shows no page by then is a failure. Then it gets Esc once a second: the first leaves the viewer,
# the next dismisses a window held on its farewell.
declare -A first_seen shown
press_esc() {
  local w colours
  for w in $(DISPLAY=$display xdotool search --name '^Lystran( - .*)?$' 2>/dev/null); do
    [ -n "${first_seen[$w]:-}" ] || first_seen[$w]=$(date +%s)
    if [ -z "${shown[$w]:-}" ]; then
      if command -v import >/dev/null 2>&1; then
        DISPLAY=$display import -window "$w" "$work/window.png" 2>/dev/null &&
          colours=$(convert "$work/window.png" -format '%k' info: 2>/dev/null) &&
          [ "${colours:-0}" -gt 8 ] && shown[$w]=yes
      else
        shown[$w]=yes
      fi
      if [ -z "${shown[$w]:-}" ]; then
        [ $(($(date +%s) - first_seen[$w])) -lt 60 ] && continue
        shown[$w]=no
      fi
    fi
    DISPLAY=$display xdotool windowfocus --sync "$w" 2>/dev/null
    DISPLAY=$display xdotool key --window "$w" Escape 2>/dev/null
    DISPLAY=$display xdotool key Escape 2>/dev/null
  done
}

jobs=${LYSTRAN_README_JOBS:-8}
ran=0
skipped=0
for ((n = 1; n <= count; n++)); do
  IFS=$'\t' read -r line reason <"$work/blocks/$n.info"
  first=$(head -n1 "$work/blocks/$n.sh")
  if [ -n "$reason" ]; then
    echo "-- README line $line: skipped ($reason): $first"
    skipped=$((skipped + 1))
    continue
  fi
  echo "-- README line $line: $first"
  start=$(date +%s)
  first_seen=()
  shown=()
  (
    cd "$clone" || exit 1
    exec setsid env HOME="$work/home" TMPDIR="$work/tmp" DISPLAY="$display" OMP_NUM_THREADS="$jobs" \
      SDL_VIDEODRIVER=x11 bash -eo pipefail "$work/blocks/$n.sh"
  ) </dev/null >"$work/blocks/$n.out" 2>&1 &
  block_pid=$!
  limit=$(( $(date +%s) + 900 ))
  while kill -0 "$block_pid" 2>/dev/null; do
    if [ "$(date +%s)" -gt "$limit" ]; then
      tail -n 40 "$work/blocks/$n.out"
      fail "README line $line: the block did not end within 900 s"
    fi
    sleep 1
    press_esc
  done
  wait "$block_pid"
  status=$?
  block_pid=""
  if [ "$status" -ne 0 ]; then
    echo "--- its output (last 40 lines):"
    tail -n 40 "$work/blocks/$n.out"
    fail "README line $line: the block \"$first\" failed with status $status"
  fi
  for w in "${!shown[@]}"; do
    [ "${shown[$w]}" = yes ] || fail "README line $line: the window showed no page of the document ($(grep -m1 '^lystran:' "$work/blocks/$n.out"))"
  done
  if grep -q '^lystran: no nolt.txt' "$work/blocks/$n.out"; then
    fail "README line $line: the viewer found no document: $(grep -m1 '^lystran: no nolt.txt' "$work/blocks/$n.out")"
  fi
  echo "   ok in $(( $(date +%s) - start )) s$([ "${#shown[@]}" -gt 0 ] && echo ", ${#shown[@]} window(s) showed the document and left with Esc")"
  ran=$((ran + 1))
done

# Nothing written into the source tree: every new file lies in a build folder.
(cd "$clone" && find . -path './build*' -prune -o -type f -print | sort) >"$work/files-after"
new=$(comm -13 "$work/files-before" "$work/files-after")
[ -z "$new" ] || fail "README steps wrote into the source tree: $new"

echo "PASS: $ran blocks ran, $skipped skipped by their markers"
