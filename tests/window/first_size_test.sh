#!/usr/bin/env bash
# The window's first size under a window manager (openbox): the largest whole multiple of
# 640x480 whose window, frame included, fits the screen. On 2560x1440 3x would fit without the
# frame and does not with it (2x); on 1366x768, 1x. Without a window manager there is no frame
# (3x on 2560x1440). --scale N opens at N, frame or not. Under openbox, Alt+Enter then takes the
# whole screen and gives the window back its size, with the picture drawn for the real size each
# time, also after a burst of presses. Exit status 77 (skipped) without Xvfb, openbox, xdotool,
# xprop, xwininfo or ImageMagick.
#
# usage: first_size_test.sh LYSTRAN DOCUMENT WORK_DIR LYSTRAN_RECORD
set -u

lystran=$(readlink -f "$1")
document=$(readlink -f "$2")
work=$3
recorder=$(readlink -f "$4")
source "$(dirname "$0")/xsession.sh"
xsession_require Xvfb openbox xdotool xprop xwininfo import convert compare

rm -rf "$work"
mkdir -p "$work/run" "$work/home"
cp "$document" "$work/run/nolt.txt"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
(cd "$work/run" && "$recorder" --shot 30:"$work/started.png" --keys "40:esc") >/dev/null ||
  fail "the recorder did not run"

# The window with its frame: left, right, top, bottom from _NET_FRAME_EXTENTS (none without a
# window manager), x, y, width and height of the picture's part from xwininfo.
frame=""
read_frame() {
  local extents info
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
  info=$(xwininfo -id "$window" 2>/dev/null) || return 1
  local x y w h
  x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  w=$(awk '/Width:/ {print $NF}' <<<"$info")
  h=$(awk '/Height:/ {print $NF}' <<<"$info")
  IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
  frame="${w}x${h} at $x,$y, frame $left,$right,$top,$bottom"
  win_x=$x win_y=$y win_w=$w win_h=$h
  [ -n "$extents" ] || [ -z "$wm_pid" ]
}
# settled SIZE: the window has its frame (under a window manager), is SIZE, and the frame lies on
# the screen.
settled() {
  read_frame || return 1
  [ "${win_w}x${win_h}" = "$1" ] || return 1
  ((win_x - left >= 0 && win_y - top >= 0 && win_x + win_w + right <= screen_width &&
    win_y + win_h + bottom <= screen_height))
}

# first_size SCREEN openbox|none EXPECTED [ARG...]
first_size() {
  local screen=$1 manager=$2 expected=$3
  shift 3
  xsession_start_xvfb "$screen"
  [ "$manager" = openbox ] && xsession_start_openbox
  xsession_start_viewer "$@"
  wait_for 100 settled "$expected" || fail "on $screen ($manager) the window is $frame, not $expected with its frame on the screen"
  # What came first stays: the picture is shown (so the first size was settled long before).
  wait_for 100 same_as "$work/started.png" first-size || fail "on $screen ($manager) the window does not show the start screen"
  settled "$expected" || fail "on $screen ($manager) the window became $frame"
  echo "first size on $screen ($manager${*:+, $*}): $frame"
}

first_size 2560x1440 openbox 1280x960
# Alt+Enter: the whole screen, the 3x picture in its middle, and back to the first size.
picture_on_screen() {  # picture_on_screen CROP: the root window's CROP, sampled to 640x480, is the start screen
  import -window root "$work/root.png" 2>/dev/null || return 1
  convert "$work/root.png" -crop "$1" +repage -sample 640x480 "$work/root-sampled.png" || return 1
  [ "$(compare -metric AE "$work/root-sampled.png" "$work/started.png" null: 2>&1)" = 0 ]
}
whole_screen() { size_is 2560x1440 && picture_on_screen 1920x1440+320+0; }
windowed() { settled 1280x960 && same_as "$work/started.png" windowed; }
press alt+Return
wait_for 100 whole_screen || fail "Alt+Enter: the window is $(window_size), not the screen with the picture in its middle"
press alt+Return
wait_for 100 windowed || fail "Alt+Enter again: the window is $frame, not 1280x960 with the start screen"
echo "Alt+Enter: the whole screen and back"
# A burst: eleven presses take the whole screen, ten more leave it as it is, one more gives it back.
press --delay 5 $(printf 'alt+Return %.0s' {1..11})
wait_for 100 whole_screen || fail "after 11 presses the window is $(window_size), not the screen with its picture"
press --delay 5 $(printf 'alt+Return %.0s' {1..10})
press alt+Return
wait_for 100 windowed || fail "after 22 presses the window is $frame, not 1280x960 with the start screen"
running || fail "the viewer exited during the presses"
xsession_leave || fail "exit status $? after the Alt+Enter presses"
xsession_stop
echo "a burst of Alt+Enter: the state the last press asked for"

first_size 1366x768 openbox 640x480
xsession_leave || fail "exit status $?"
xsession_stop

first_size 2560x1440 none 1920x1440
xsession_leave || fail "exit status $?"
xsession_stop

first_size 2560x1440 openbox 640x480 --scale 1
xsession_leave || fail "exit status $?"
xsession_stop
echo "PASS"
