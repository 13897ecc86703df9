#!/usr/bin/env bash
# The viewer in a real window under Xvfb: it opens a window titled "Lystran", Esc leaves, the exit
# status is 0 and the farewell is echoed on standard output. Without a display it says so and
# exits 1. Exit status 77 (skipped) when Xvfb or xdotool is not installed.
#
# With the recorder given as well, the window's picture of the started screen, and of the screen
# after keypad +, must equal the recorder's frames of the same moments pixel for pixel.
#
# usage: window_test.sh LYSTRAN DOCUMENT WORK_DIR [LYSTRAN_RECORD]
set -u

lystran=$(readlink -f "$1")
document=$2
work=$3
recorder=${4:+$(readlink -f "$4")}

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

fail() {
  echo "FAIL: $*"
  for f in stdout stderr xvfb.log; do
    [ -s "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }
  done
  exit 1
}

xvfb_pid=""
viewer_pid=""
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
mkdir -p "$work/run"
cp "$document" "$work/run/nolt.txt"

# 1. No display: a clear message and exit status 1.
(cd "$work/run" && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$lystran") \
  >"$work/stdout" 2>"$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "without a display the exit status is $status, not 1"
grep -q '^lystran: cannot open a window: ' "$work/stderr" || fail "no 'cannot open a window' message"

# 2. Under Xvfb, on a display number it picks itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
echo "Xvfb on $DISPLAY"

(cd "$work/run" && exec "$lystran") >"$work/stdout" 2>"$work/stderr" &
viewer_pid=$!

window=""
find_window() {
  window=$(xdotool search --name '^Lystran$' 2>/dev/null | head -n1)
  [ -n "$window" ] || { running || fail "the viewer exited before its window appeared"; return 1; }
}
wait_for 200 find_window || fail "no window titled Lystran"

# Let it reach the key loop, then keep a picture of the screen for whoever looks at the run.
sleep 1
running || fail "the viewer exited by itself"
if command -v import >/dev/null 2>&1; then
  import -window root "$work/screenshot.png" || echo "note: no screenshot"
fi

# The window shows what the recorder records: the started screen, then keypad + (speed 3).
# Integer scaling with nearest neighbour means sampling the window back down gives the frame.
same_picture() {  # same_picture EXPECTED.png NAME
  import -window "$window" "$work/$2-window.png" || fail "no screenshot of the window"
  local size
  size=$(identify -format '%wx%h' "$work/$2-window.png")
  [ "$size" = "1280x960" ] || fail "the window is $size, not 1280x960 (2x) on a 1280x1024 screen"
  convert "$work/$2-window.png" -sample 640x480 "$work/$2-sampled.png"
  local differing
  differing=$(compare -metric AE "$work/$2-sampled.png" "$1" null: 2>&1)
  [ "$differing" = "0" ] || fail "$2: $differing pixels differ from the recorder's frame"
}
if [ -n "$recorder" ] && command -v import >/dev/null 2>&1 && command -v compare >/dev/null 2>&1; then
  (cd "$work/run" && "$recorder" --shot 30:"$work/started.png" --keys "40:01") >/dev/null ||
    fail "the recorder did not run"
  (cd "$work/run" && "$recorder" --keys "30:4E 31:CE 60:01" --shot 50:"$work/plus.png") >/dev/null ||
    fail "the recorder did not run"
  same_picture "$work/started.png" started
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key KP_Add 2>/dev/null
  sleep 0.5
  same_picture "$work/plus.png" plus
  echo "window pictures match the recorder's frames"
fi

# The viewer may be gone before the release follows the press; xdotool then reports a bad window.
xdotool key --window "$window" Escape 2>/dev/null
if ! wait_for 50 stopped; then
  # Some servers drop synthetic key events; a key typed into the focused window is never dropped.
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key Escape 2>/dev/null
fi
wait_for 200 stopped || fail "the viewer did not leave within 20 s of Esc"
wait "$viewer_pid"
status=$?
viewer_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"

for line in "BRAXEL WISHES YOU..." "MUCH FUN WITH THE C00L DOS-PROMPT!!" "Lystran 0.9 - pre-release"; do
  grep -qxF "$line" "$work/stdout" || fail "standard output lacks \"$line\""
done
echo "PASS"
