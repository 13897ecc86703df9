#!/usr/bin/env bash
# The viewer's window made far larger than any screen by another client (no window manager keeps
# it to its maximum size here): the viewer says so once on stderr, stays up without taking the
# memory such a surface would need, and shows its picture again once the window is back to a
# usable size; Esc then leaves with status 0. Exit status 77 (skipped) without Xvfb, xdotool or
# ImageMagick's import.
#
# usage: window_size_test.sh LYSTRAN DOCUMENT WORK_DIR
set -u

lystran=$(readlink -f "$1")
document=$2
work=$3

for tool in Xvfb xdotool import convert; do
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

wait_for() {  # wait_for TENTHS COMMAND...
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

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

(cd "$work/run" && exec "$lystran") >"$work/stdout" 2>"$work/stderr" &
viewer_pid=$!
window=""
find_window() {
  window=$(xdotool search --name '^Lystran( - .*)?$' 2>/dev/null | head -n1)
  [ -n "$window" ] || { running || fail "the viewer exited before its window appeared"; return 1; }
}
wait_for 200 find_window || fail "no window titled Lystran"
sleep 1

window_size() { xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry:/ {print $2}'; }
size_is() { [ "$(window_size)" = "$1" ]; }
peak_mb() { awk '$1 == "VmHWM:" { print int($2 / 1024) }' "/proc/$viewer_pid/status"; }

# Far too large, while the picture changes (keypad + shows a new speed): every frame would want
# a surface of 4 GB.
xdotool windowsize "$window" 32768 32768 2>/dev/null
sleep 0.5
xdotool windowfocus "$window" 2>/dev/null
xdotool key KP_Add 2>/dev/null
# On a busy machine the viewer may take a while to meet the new size: wait for its report, then
# give it a moment to repeat itself, which it must not.
reports() { grep -c 'larger than the largest screen\|cannot draw in a window' "$work/stderr"; }
reported() { [ "$(reports)" -ge 1 ]; }
wait_for 100 reported
sleep 1
running || fail "the viewer died when its window was made 32768x32768"
peak=$(peak_mb)
[ "${peak:-0}" -lt 200 ] || fail "the viewer took $peak MB for a window it cannot show"
[ "$(reports)" -eq 1 ] || fail "the window it cannot show was reported $(reports) times, not once"

# Back to a size it can show: the picture returns.
xdotool windowsize "$window" 1280 960 2>/dev/null
wait_for 50 size_is 1280x960 || fail "the window did not take back the size 1280x960 ($(window_size))"
colours=0
picture_back() {
  import -window "$window" "$work/back.png" 2>/dev/null || return 1
  colours=$(convert "$work/back.png" -format '%k' info:)
  [ "$colours" -gt 4 ]
}
wait_for 100 picture_back || fail "after the resize the window shows $colours colours, not the picture"
running || fail "the viewer exited"

xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key Escape 2>/dev/null
# Started without a terminal, the window holds the farewell until a key: press one until it goes.
leave_farewell() {
  stopped && return 0
  xdotool key space 2>/dev/null
  return 1
}
wait_for 200 leave_farewell || fail "the viewer did not leave within 20 s of Esc"
wait "$viewer_pid"
status=$?
viewer_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "PASS (peak $peak MB while 32768x32768)"
