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
# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/lib.sh"
need_tools Xvfb xdotool import convert

rm -rf "$work"
mkdir -p "$work/run"
cp "$document" "$work/run/nolt.txt"

start_xvfb
(cd "$work/run" && exec "$lystran") </dev/null >"$work/stdout" 2>"$work/stderr" &
viewer_pid=$!
wait_for_window

# The page, many colours: the program has composed its screen and is at its key loop.
shows_page() {
  screenshot page || return 1
  local n
  n=$(colours page)
  [ "${n:-0}" -gt 8 ]
}
wait_for "$LYSTRAN_WAIT_SECONDS" shows_page || fail "the window never showed the page ($(colours page) colours)"

peak_mb() { awk '$1 == "VmHWM:" { print int($2 / 1024) }' "/proc/$viewer_pid/status"; }
reports() { grep -c 'larger than the largest screen\|cannot draw in a window' "$work/stderr"; }
reported() { [ "$(reports)" -ge 1 ]; }

# Far too large, while the picture changes: every frame would want a surface of 4 GB. Keypad +
# goes down before the size changes, so the viewer has taken it by the time it reports the size
# (the window's events come in order), and the status update it starts (seven frames) is drawn
# while the window is far too large. That the update's frames come before the window is made
# usable again is what nothing outside the viewer can see: a frame or two after the key is taken
# they begin, and the size goes back only once the report has been read here, so on a busy
# machine some of them may be drawn after it; a repeated report would then be missed, never made.
focus
xdotool keydown KP_Add 2>/dev/null
xdotool windowsize "$window" 32768 32768 2>/dev/null
wait_for "$LYSTRAN_WAIT_SECONDS" reported
xdotool keyup KP_Add 2>/dev/null
reported || fail "the window made 32768x32768 was not reported on stderr"
running || fail "the viewer died when its window was made 32768x32768"

# Back to a size it can show: the picture returns. By then every frame it showed while it was far
# too large has been reported or not.
xdotool windowsize "$window" 1280 960 2>/dev/null
wait_for_size 1280x960 "back to a usable size"
wait_for "$LYSTRAN_WAIT_SECONDS" shows_page ||
  fail "after the resize the window shows $(colours page) colours, not the picture"
running || fail "the viewer exited"
peak=$(peak_mb)
[ "${peak:-0}" -lt 200 ] || fail "the viewer took $peak MB for a window it cannot show"
[ "$(reports)" -eq 1 ] || fail "the window it cannot show was reported $(reports) times, not once"

# Esc held until the farewell shows; started without a terminal, the window holds it until a key.
hold Escape farewell_shown || fail "the viewer did not reach its farewell within $LYSTRAN_WAIT_SECONDS s of Esc"
focus
xdotool key space 2>/dev/null
wait_for_exit "the window held"
[ "$viewer_status" -eq 0 ] || fail "exit status $viewer_status"
echo "PASS (peak $peak MB while 32768x32768)"
