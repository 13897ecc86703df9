#!/usr/bin/env bash
# The viewer in a real window under Xvfb: it opens a window titled "Lystran", Esc leaves, the exit
# status is 0 and the farewell is echoed on standard output. Without a display it says so and
# exits 1. Exit status 77 (skipped) when Xvfb or xdotool is not installed.
#
# With the recorder given as well, the window's picture of the started screen, and of the screen
# after keypad +, must equal the recorder's frames of the same moments pixel for pixel. Then the
# window conventions: Alt+Enter switches to the whole screen and back (with a window manager or
# without one), and a resized window keeps the picture 4:3, integer-scaled and centred, in a black
# letterbox.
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
  if [ -n "$xvfb_pid" ]; then
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "Xvfb (pid $xvfb_pid) was still running"
    else
      echo "Xvfb (pid $xvfb_pid) had exited"
    fi
  fi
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
# The farewell is on standard output only once the window has gone; until then its window's
# picture is what there is: wait for the text mode's few colours to replace the page's.
farewell_shown() {
  command -v import >/dev/null 2>&1 || return 0
  import -window "$window" "$work/probe.png" 2>/dev/null || return 1
  [ "$(convert "$work/probe.png" -format '%k' info: 2>/dev/null)" -le 8 ]
}
# finished WHAT [terminal]: the viewer's exit status is 0 and the farewell is on its standard
# output, each line exactly (in a terminal's output, somewhere in a coloured line).
finished() {
  wait "$viewer_pid"
  local status=$? match=-xF
  [ -n "${2:-}" ] && match=-F
  viewer_pid=""
  [ "$status" -eq 0 ] || fail "$1: exit status $status"
  for line in "BRAXEL WISHES YOU..." "MUCH FUN WITH THE C00L DOS-PROMPT!!" "Lystran 0.9 - pre-release"; do
    grep -q "$match" -- "$line" "$work/stdout" || fail "$1: standard output lacks \"$line\""
  done
}

rm -rf "$work"
mkdir -p "$work/run"
cp "$document" "$work/run/nolt.txt"

# 1. No display: a clear message and exit status 1.
(cd "$work/run" && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$lystran") \
  >"$work/stdout" 2>"$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "without a display the exit status is $status, not 1"
grep -q '^lystran: cannot open a window: ' "$work/stderr" || fail "no 'cannot open a window' message"

# 2. Under Xvfb, on a display number it picks itself, so no other server can hold it. Its log says
# "server already running" once for every number it found taken on the way: that is no failure.
# -noreset: by default the server resets itself whenever its last client leaves, and a viewer that
# connects during that reset (between two steps here, on a busy machine) finds no display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
echo "Xvfb on $DISPLAY"

# No terminal on any standard stream, as from a desktop launcher: the window keeps the farewell.
(cd "$work/run" && exec "$lystran") </dev/null >"$work/stdout" 2>"$work/stderr" &
viewer_pid=$!

window=""
find_window() {
  window=$(xdotool search --name '^Lystran( - .*)?$' 2>/dev/null | head -n1)
  [ -n "$window" ] && return 0
  running && return 1
  # Whether the display answered another client just then tells a server that was away from a
  # viewer that could not reach a server that was there.
  if geometry=$(xdotool getdisplaygeometry 2>&1); then
    fail "the viewer exited before its window appeared (display $DISPLAY answers: $geometry)"
  fi
  fail "the viewer exited before its window appeared (display $DISPLAY does not answer: $geometry)"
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
window_picture() {  # window_picture NAME EXPECTED_SIZE: a screenshot of the window, checked for its size
  import -window "$window" "$work/$1-window.png" || fail "no screenshot of the window"
  local size
  size=$(identify -format '%wx%h' "$work/$1-window.png")
  [ "$size" = "$2" ] || fail "$1: the window is $size, not $2"
}
same_picture() {  # same_picture EXPECTED.png NAME [WINDOW_SIZE CROP]
  window_picture "$2" "${3:-1280x960}"
  if [ -n "${4:-}" ]; then
    convert "$work/$2-window.png" -crop "$4" +repage -sample 640x480 "$work/$2-sampled.png"
  else
    convert "$work/$2-window.png" -sample 640x480 "$work/$2-sampled.png"
  fi
  local differing
  differing=$(compare -metric AE "$work/$2-sampled.png" "$1" null: 2>&1)
  [ "$differing" = "0" ] || fail "$2: $differing pixels differ from the recorder's frame"
}
picture_matches() {  # picture_matches EXPECTED.png NAME [WINDOW_SIZE CROP]: as same_picture, without failing
  import -window "$window" "$work/$2-window.png" 2>/dev/null || return 1
  [ "$(identify -format '%wx%h' "$work/$2-window.png" 2>/dev/null)" = "${3:-1280x960}" ] || return 1
  if [ -n "${4:-}" ]; then
    convert "$work/$2-window.png" -crop "$4" +repage -sample 640x480 "$work/$2-sampled.png"
  else
    convert "$work/$2-window.png" -sample 640x480 "$work/$2-sampled.png"
  fi
  [ "$(compare -metric AE "$work/$2-sampled.png" "$1" null: 2>&1)" = "0" ]
}
black() {  # black NAME GEOMETRY: that part of the window's screenshot is all black
  local colours
  colours=$(convert "$work/$1-window.png" -crop "$2" +repage -format '%k %[fx:maxima]' info:)
  [ "$colours" = "1 0" ] || fail "$1: the letterbox $2 is not black ($colours)"
}
window_size() { xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry:/ {print $2}'; }
size_is() { [ "$(window_size)" = "$1" ]; }

if [ -n "$recorder" ] && command -v import >/dev/null 2>&1 && command -v compare >/dev/null 2>&1; then
  (cd "$work/run" && "$recorder" --shot 30:"$work/started.png" --keys "40:01") >/dev/null ||
    fail "the recorder did not run"
  (cd "$work/run" && "$recorder" --keys "30:kp+ 60:esc" --shot 50:"$work/plus.png") >/dev/null ||
    fail "the recorder did not run"
  same_picture "$work/started.png" started
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key KP_Add 2>/dev/null
  sleep 0.5
  same_picture "$work/plus.png" plus
  # Without a keypad: the main-row - and = keys are keypad - and + (speed 2, then 3 again).
  xdotool key minus 2>/dev/null
  sleep 0.5
  same_picture "$work/started.png" main-row-minus
  xdotool key equal 2>/dev/null
  sleep 0.5
  same_picture "$work/plus.png" main-row-equal
  echo "window pictures match the recorder's frames"

  # Alt+Enter: the whole screen and back, with a window manager (which answers
  # _NET_ACTIVE_WINDOW) or without one (the window covers the screen itself). Either way the
  # picture is drawn for the window's real size, centred, not for a size assumed meanwhile.
  if xdotool getactivewindow >/dev/null 2>&1; then manager="a window manager"; else manager="no window manager"; fi
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key alt+Return 2>/dev/null
  wait_for 50 size_is 1280x1024 || fail "Alt+Enter ($manager): the window is $(window_size), not the screen's 1280x1024"
  running || fail "the viewer exited after Alt+Enter"
  wait_for 50 picture_matches "$work/plus.png" fullscreen 1280x1024 1280x960+0+32 ||
    same_picture "$work/plus.png" fullscreen 1280x1024 1280x960+0+32
  xdotool key alt+Return 2>/dev/null
  wait_for 50 size_is 1280x960 || fail "Alt+Enter again ($manager): the window is $(window_size), not 1280x960"
  wait_for 50 picture_matches "$work/plus.png" after-alt-enter || same_picture "$work/plus.png" after-alt-enter
  echo "Alt+Enter switched to the whole screen and back ($manager)"

  # Resized: 1000x700 holds 1x, centred; 500x300 holds no whole multiple, so the largest 4:3
  # rectangle, 400x300, between black bars.
  xdotool windowsize "$window" 1000 700 2>/dev/null
  wait_for 50 size_is 1000x700 || fail "the window did not take the size 1000x700"
  sleep 0.3
  same_picture "$work/plus.png" resized-1x 1000x700 640x480+180+110
  black resized-1x 180x700+0+0
  black resized-1x 180x700+820+0
  black resized-1x 640x110+180+0
  black resized-1x 640x110+180+590
  # The pointer over the picture (hidden) and over the letterbox (shown) changes nothing else.
  xdotool mousemove --window "$window" 500 350 2>/dev/null
  xdotool mousemove --window "$window" 20 20 2>/dev/null
  xdotool mousemove --window "$window" 500 350 2>/dev/null
  sleep 0.2
  xdotool windowsize "$window" 500 300 2>/dev/null
  wait_for 50 size_is 500x300 || fail "the window did not take the size 500x300"
  sleep 0.3
  window_picture resized-small 500x300
  black resized-small 50x300+0+0
  black resized-small 50x300+450+0
  picture_colours=$(convert "$work/resized-small-window.png" -crop 400x300+50+0 +repage -format '%k' info:)
  [ "$picture_colours" -gt 4 ] || fail "the 400x300 picture has only $picture_colours colours"
  running || fail "the viewer exited while its window was resized"
  echo "resized windows keep the picture 4:3 and centred"

  # A page turn at speed 3 (114 frames, about 1.9 s): mid-slide the panel below the split already
  # shows page 2 and holds still while the part above it has moved; afterwards the window shows
  # what the recorder shows after the same keys.
  (cd "$work/run" && "$recorder" --keys "30:kp+ 60:down 400:esc" --shot 300:"$work/turned.png") \
    >/dev/null || fail "the recorder did not run"
  xdotool windowsize "$window" 1280 960 2>/dev/null
  wait_for 50 size_is 1280x960 || fail "the window did not take back the size 1280x960"
  sleep 0.3
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key Down 2>/dev/null
  sleep 0.6
  window_picture mid-slide 1280x960
  convert "$work/mid-slide-window.png" -sample 640x480 "$work/mid-slide-sampled.png"
  sleep 2.5
  same_picture "$work/turned.png" turned
  part() {  # part PICTURE GEOMETRY OUT
    convert "$1" -crop "$2" +repage "$3"
  }
  part "$work/mid-slide-sampled.png" 640x113+0+367 "$work/mid-lower.png"
  part "$work/turned.png" 640x113+0+367 "$work/turned-lower.png"
  part "$work/mid-slide-sampled.png" 640x367+0+0 "$work/mid-upper.png"
  part "$work/turned.png" 640x367+0+0 "$work/turned-upper.png"
  [ "$(compare -metric AE "$work/mid-lower.png" "$work/turned-lower.png" null: 2>&1)" = "0" ] ||
    fail "mid-slide: the panel below the split is not the one of page 2"
  [ "$(compare -metric AE "$work/mid-upper.png" "$work/turned-upper.png" null: 2>&1)" != "0" ] ||
    fail "mid-slide: the part above the split did not move"
  echo "a page turn slides above the split and ends on page 2 as the recorder shows it"
fi

# The viewer may be gone before the release follows the press; xdotool then reports a bad window.
xdotool key --window "$window" Escape 2>/dev/null
if ! wait_for 50 farewell_shown; then
  # Some servers drop synthetic key events; a key typed into the focused window is never dropped.
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key Escape 2>/dev/null
fi
# The program has ended; the window stays on its farewell until a key, and its title says so.
wait_for 150 farewell_shown || fail "the viewer did not reach its farewell within 20 s of Esc"
held_title() { [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "Lystran - press any key to close" ]; }
wait_for 50 held_title || fail "the window held on the farewell is titled \"$(xdotool getwindowname "$window" 2>/dev/null)\""
sleep 1
running || fail "without a terminal the window did not stay on the farewell"
if command -v import >/dev/null 2>&1; then
  window_picture farewell 1280x960
  colours=$(convert "$work/farewell-window.png" -format '%k' info:)
  [ "$colours" -ge 3 ] || fail "the window held does not show the farewell ($colours colours)"
fi
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key space 2>/dev/null
wait_for 100 stopped || fail "the window held did not close on a key"
finished "the viewer left"
echo "Esc, then the farewell held until a key"

# 3. No document in the folder: the same farewell (held until a click here), then one line on
# standard error naming the folder and the installed document's folder.
mkdir -p "$work/empty"
(cd "$work/empty" && exec "$lystran") </dev/null >"$work/stdout" 2>"$work/stderr" &
viewer_pid=$!
wait_for 200 find_window || fail "no window titled Lystran without a document"
wait_for 100 farewell_shown || fail "without a document the window does not show the farewell"
sleep 1
running || fail "without a document the window did not stay on the farewell"
xdotool mousemove --window "$window" 300 300 click 1 2>/dev/null
wait_for 100 stopped || fail "the window held did not close on a click"
finished "without a document"
grep -qE "^lystran: no nolt.txt in $(readlink -f "$work/empty"); the installed document is in /.+/lystran\$" "$work/stderr" ||
  fail "without a document, no note on standard error naming $work/empty and the installed folder"
lines=$(wc -l <"$work/stderr")
[ "$lines" -eq 1 ] || fail "$lines lines on standard error, not the one note"
echo "without a document: $(cat "$work/stderr")"

# 4. From a terminal the window goes as soon as the program ends; the farewell stays there.
# script runs its command through $SHELL -c; "exec" leaves no shell between the terminal and the
# viewer, whatever that shell is (dash, which keeps itself as the parent, dies of a Ctrl+C the
# viewer answers, and script then reports its 130).
if command -v script >/dev/null 2>&1; then
  at_terminal="exec $(printf '%q' "$lystran")"
  (cd "$work/run" && exec script -qefc "$at_terminal" /dev/null) </dev/null >"$work/stdout" 2>"$work/stderr" &
  viewer_pid=$!
  wait_for 200 find_window || fail "no window titled Lystran from a terminal"
  sleep 1
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key Escape 2>/dev/null
  wait_for 100 stopped || fail "from a terminal the window did not go after Esc"
  finished "from a terminal" terminal
  echo "from a terminal: the window went with the program"

  # Ctrl+C typed at the terminal: the terminal echoes ^C, and the farewell starts on a line of
  # its own after it.
  (sleep 2; printf '\003'; sleep 10) |
    (cd "$work/run" && exec script -qefc "$at_terminal" /dev/null) >"$work/stdout" 2>"$work/stderr" &
  viewer_pid=$!
  wait_for 200 find_window || fail "no window titled Lystran from a terminal"
  wait_for 100 stopped || fail "from a terminal the window did not go after Ctrl+C"
  finished "Ctrl+C at a terminal" terminal
  grep -q '\^C' "$work/stdout" || fail "the terminal did not echo ^C (no Ctrl+C reached it)"
  if grep -a 'BRAXEL' "$work/stdout" | grep -q '\^C'; then fail "the farewell runs on from the ^C"; fi
  echo "Ctrl+C at a terminal: the farewell on a line of its own"
fi
echo "PASS"
