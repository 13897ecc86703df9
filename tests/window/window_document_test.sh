#!/usr/bin/env bash
# `lystran FILE` under Xvfb, started in a folder without nolt.txt: the window is titled with the
# file's name, shows the first page exactly as `lystran-record --document FILE` records it, says
# on standard error how many of the file's lines it shows, leaves the way Esc makes it leave, and
# the file is as it was (bytes and modification time) with nothing left beside it. Every wait is
# for a condition, with a generous deadline. Exit status 77 (skipped) without Xvfb, xdotool or
# ImageMagick.
#
# usage: window_document_test.sh LYSTRAN LYSTRAN_RECORD WORK_DIR
set -u

lystran=$(readlink -f "$1")
recorder=$(readlink -f "$2")
work=$3

for tool in Xvfb xdotool import convert compare; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

xvfb_pid=""
viewer_pid=""
fail() {
  echo "FAIL: $*"
  for f in stdout stderr xvfb.log; do
    [ -s "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }
  done
  exit 1
}
cleanup() {
  [ -n "$viewer_pid" ] && kill -KILL "$viewer_pid" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command in the remaining arguments to succeed.
wait_for() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
running() { kill -0 "$viewer_pid" 2>/dev/null; }
stopped() { ! running; }

rm -rf "$work"
mkdir -p "$work/docs" "$work/empty" "$work/out"
# UTF-8 with accents and box drawing, a tab, a line to wrap, and more lines than the program holds.
file="$work/docs/my notes.txt"
{
  printf '\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97 Caf\xc3\xa9 na\xc3\xafve \xe2\x80\x94 \xe2\x80\x9cquoted\xe2\x80\x9d\n'
  printf 'a\ttab\n'
  for i in $(seq 1 20); do printf 'word%02d ' "$i"; done
  printf '\n'
  seq 1 700 | sed 's/^/line /'
} >"$file"
touch -d '2001-02-03 04:05:06' "$file"
before_sum=$(md5sum <"$file")
before_time=$(stat -c %Y "$file")
before_listing=$(ls -A "$work/docs")

(cd "$work/empty" && "$recorder" --document "$file" --keys 40:esc --shot 30:"$work/out/page.png") \
  >"$work/out/report.json" 2>"$work/out/recorder-stderr" || fail "the recorder did not run"
lines=$(grep -o '"lines":[0-9]*' "$work/out/report.json" | cut -d: -f2)
expected_note="lystran: $file: showing the first 501 of $lines lines"
grep -qxF "lystran-record: $file: showing the first 501 of $lines lines" "$work/out/recorder-stderr" ||
  fail "the recorder's note is not \"showing the first 501 of $lines lines\": $(cat "$work/out/recorder-stderr")"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 600 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# No terminal on any stream: the window stays on the farewell until a key.
(cd "$work/empty" && exec "$lystran" "$file") </dev/null >"$work/stdout" 2>"$work/stderr" &
viewer_pid=$!

window=""
find_window() {
  window=$(xdotool search --name '^Lystran - my notes\.txt$' 2>/dev/null | head -n1)
  [ -n "$window" ] && return 0
  running || fail "the viewer exited before a window titled \"Lystran - my notes.txt\" appeared"
  return 1
}
wait_for 600 find_window || fail "no window titled \"Lystran - my notes.txt\""

# The first page, once it is drawn, is the recorder's frame: integer scaling with nearest
# neighbour means sampling the window back down gives the frame.
differing="no picture yet"
shows_page() {
  import -window "$window" "$work/window.png" 2>/dev/null || return 1
  convert "$work/window.png" -sample 640x480 "$work/sampled.png" 2>/dev/null || return 1
  differing=$(compare -metric AE "$work/sampled.png" "$work/out/page.png" null: 2>&1)
  [ "$differing" = "0" ]
}
wait_for 600 shows_page || fail "the window does not show the recorder's first page ($differing pixels differ)"
echo "the window shows the recorder's first page of $file"

[ "$(cat "$work/stderr")" = "$expected_note" ] ||
  fail "standard error is not the one note \"$expected_note\""

# Esc: the program says goodbye; the window holds the farewell (a text mode of few colours).
farewell_shown() {
  import -window "$window" "$work/probe.png" 2>/dev/null || return 1
  [ "$(convert "$work/probe.png" -format '%k' info: 2>/dev/null)" -le 8 ]
}
# Held until the farewell shows: the program looks at the keyboard's latest byte between its
# steps, and a tap's release can come before it looks on a busy machine.
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool keydown Escape 2>/dev/null
wait_for 600 farewell_shown || { xdotool keyup Escape 2>/dev/null; fail "no farewell within 60 s of Esc held"; }
xdotool keyup Escape 2>/dev/null
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key space 2>/dev/null
wait_for 600 stopped || fail "the window held did not close on a key"
wait "$viewer_pid"
status=$?
viewer_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qxF "BRAXEL WISHES YOU..." "$work/stdout" || fail "no farewell on standard output"

[ "$(md5sum <"$file")" = "$before_sum" ] || fail "the file's bytes changed"
[ "$(stat -c %Y "$file")" = "$before_time" ] || fail "the file's modification time changed"
[ "$(ls -A "$work/docs")" = "$before_listing" ] || fail "something was left beside the file: $(ls -A "$work/docs")"
[ -z "$(ls -A "$work/empty")" ] || fail "something was written into the folder it ran in: $(ls -A "$work/empty")"
echo "PASS"
