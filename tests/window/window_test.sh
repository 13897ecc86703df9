#!/usr/bin/env bash
# The viewer in a real window under Xvfb: it opens a window titled "Lystran", Esc leaves, the exit
# status is 0 and the farewell is echoed on standard output. Without a display it says so and
# exits 1. Exit status 77 (skipped) when Xvfb or xdotool is not installed.
#
# With the recorder given as well, the window's picture of the started screen, and of the screen
# after the speed keys (keypad and main row), must equal the recorder's frames of the same moments
# pixel for pixel, and so must a page turn's end, its slide caught on the way. Then the
# window conventions: Alt+Enter switches to the whole screen and back (with a window manager or
# without one), and a resized
# window keeps the picture 4:3, integer-scaled and centred, in a black letterbox.
#
# Every step waits for what it expects to see (lib.sh): a busy machine makes the test slower, not
# wrong.
#
# usage: window_test.sh LYSTRAN DOCUMENT WORK_DIR [LYSTRAN_RECORD]
set -u

lystran=$(readlink -f "$1")
document=$2
work=$3
recorder=${4:+$(readlink -f "$4")}
# shellcheck source=lib.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/lib.sh"
need_tools Xvfb xdotool
pictures=""
command -v import >/dev/null 2>&1 && command -v convert >/dev/null 2>&1 && command -v compare >/dev/null 2>&1 &&
  pictures=yes

# held WHAT: the window stays on the farewell after the program has ended, and is still looked
# after: made smaller it draws the farewell again, 1x in a black letterbox, and back at its size it
# shows it as before. (That it keeps doing so until a key comes is what no wait can show; a viewer
# that went on its own would be gone before it could redraw.)
held() {
  [ -n "$pictures" ] || { running || fail "$1: the window did not stay on the farewell"; return; }
  xdotool windowsize "$window" 1000 700 2>/dev/null
  wait_for_size 1000x700 "$1, held"
  small_farewell() {
    screenshot held-small && [ "$(picture_size held-small)" = 1000x700 ] &&
      black held-small 180x700+0+0 && black held-small 180x700+820+0 &&
      convert "$work/held-small-window.png" -crop 640x480+180+110 +repage "$work/held-small-picture.png" &&
      [ "$(convert "$work/held-small-picture.png" -format '%k' info:)" -ge 3 ]
  }
  seen=""
  wait_for "$LYSTRAN_WAIT_SECONDS" small_farewell ||
    fail "$1: made 1000x700 it did not show the farewell 1x in its letterbox (${seen:-$(colours held-small) colours})"
  xdotool windowsize "$window" 1280 960 2>/dev/null
  wait_for_size 1280x960 "$1, held"
  wait_for "$LYSTRAN_WAIT_SECONDS" farewell_shown ||
    fail "$1: the window held does not show the farewell ($(colours farewell) colours)"
  running || fail "$1: the window did not stay on the farewell"
}
# finished WHAT [terminal]: the viewer has ended with exit status 0 and the farewell is on its
# standard output, each line exactly (in a terminal's output, somewhere in a coloured line).
finished() {
  wait_for_exit "$1"
  local match=-xF line
  [ -n "${2:-}" ] && match=-F
  [ "$viewer_status" -eq 0 ] || fail "$1: exit status $viewer_status"
  for line in "BRAXEL WISHES YOU..." "MUCH FUN WITH THE C00L DOS-PROMPT!!" "Lystran 0.9 - pre-release"; do
    grep -q "$match" -- "$line" "$work/stdout" || fail "$1: standard output lacks \"$line\""
  done
}

rm -rf "$work"
mkdir -p "$work/run"
cp "$document" "$work/run/nolt.txt"

# 1. No display: a clear message and exit status 1.
(cd "$work/run" && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout "$LYSTRAN_WAIT_SECONDS" "$lystran") \
  >"$work/stdout" 2>"$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "without a display the exit status is $status, not 1"
grep -q '^lystran: cannot open a window: ' "$work/stderr" || fail "no 'cannot open a window' message"

# The recorder's frames of the moments the window is compared at: the started screen (speed 2);
# keypad + held (speed 4, the fastest) and keypad - held (speed 1, the slowest); a page turn at
# speed 1 (338 frames), ended.
if [ -n "$recorder" ] && [ -n "$pictures" ]; then
  record() {  # record KEYS FRAME FILE
    (cd "$work/run" && "$recorder" --keys "$1" --shot "$2:$work/$3") >/dev/null || fail "the recorder did not run"
  }
  record "40:esc" 30 started.png
  record "30:kp+/40 100:esc" 90 fastest.png
  record "30:kp-/40 100:esc" 90 slowest.png
  record "30:kp-/40 100:down 600:esc" 550 turned.png
fi

# 2. Under Xvfb. No terminal on any standard stream, as from a desktop launcher: the window keeps
# the farewell.
start_xvfb
echo "Xvfb on $DISPLAY"
(cd "$work/run" && exec "$lystran") </dev/null >"$work/stdout" 2>"$work/stderr" &
viewer_pid=$!
wait_for_window

if [ -n "$recorder" ] && [ -n "$pictures" ]; then
  # The window shows what the recorder records. Integer scaling with nearest neighbour means
  # sampling the window back down gives the frame. The start screen is shown once the program
  # has composed it, right before its key loop.
  same_picture "$work/started.png" started
  import -window root "$work/screenshot.png" || echo "note: no screenshot"
  # The program reads the keyboard as a PC program does, as a latch holding the last byte the
  # keyboard sent: a press and its release that reach it together leave only the release, and a
  # key still down when it looks again acts again, so what a short press does depends on how
  # long it lasted. A speed key held until the picture shows the fastest or the slowest speed,
  # where it can do no more, has one outcome whatever the machine's load.
  hold_until() {  # hold_until KEY EXPECTED.png NAME
    seen=""
    hold "$1" picture_is "$work/$2" "$3" || fail "$3: after $LYSTRAN_WAIT_SECONDS s $seen"
  }
  hold_until KP_Add fastest.png keypad-plus
  # Without a keypad: the main-row - and = keys are keypad - and +.
  hold_until minus slowest.png main-row-minus
  hold_until equal fastest.png main-row-equal
  echo "window pictures match the recorder's frames"

  # Alt+Enter, typed for real (the window acts on the key event itself; the program's latch plays
  # no part): the whole screen and back, with a window manager (which answers
  # _NET_ACTIVE_WINDOW) or without one (the window covers the screen itself). Either way the
  # picture is drawn for the window's real size, centred, not for a size assumed meanwhile.
  alt_enter() {
    focus
    xdotool key alt+Return 2>/dev/null
  }
  if xdotool getactivewindow >/dev/null 2>&1; then manager="a window manager"; else manager="no window manager"; fi
  alt_enter
  wait_for_size 1280x1024 "Alt+Enter ($manager)"
  same_picture "$work/fastest.png" fullscreen 1280x1024 1280x960+0+32
  alt_enter
  wait_for_size 1280x960 "Alt+Enter again ($manager)"
  echo "Alt+Enter switched to the whole screen and back ($manager)"
  # The window takes its events in order, so keypad - held after the two has been taken after
  # them: then the picture must be as it was, but for the speed.
  hold_until KP_Subtract slowest.png after-alt-enter

  # Resized: 1000x700 holds 1x, centred; 500x300 holds no whole multiple, so the largest 4:3
  # rectangle, 400x300, between black bars.
  xdotool windowsize "$window" 1000 700 2>/dev/null
  wait_for_size 1000x700 "resized"
  resized_1x() {
    picture_is "$work/slowest.png" resized-1x 1000x700 640x480+180+110 &&
      black resized-1x 180x700+0+0 && black resized-1x 180x700+820+0 &&
      black resized-1x 640x110+180+0 && black resized-1x 640x110+180+590
  }
  wait_for "$LYSTRAN_WAIT_SECONDS" resized_1x || fail "resized-1x: after $LYSTRAN_WAIT_SECONDS s $seen"
  # The pointer over the picture (hidden) and over the letterbox (shown) changes nothing else.
  xdotool mousemove --window "$window" 500 350 2>/dev/null
  xdotool mousemove --window "$window" 20 20 2>/dev/null
  xdotool mousemove --window "$window" 500 350 2>/dev/null
  xdotool windowsize "$window" 500 300 2>/dev/null
  wait_for_size 500x300 "resized small"
  resized_small() {
    screenshot resized-small || { seen="no screenshot of the window"; return 1; }
    [ "$(picture_size resized-small)" = 500x300 ] || { seen="the window is $(picture_size resized-small)"; return 1; }
    black resized-small 50x300+0+0 && black resized-small 50x300+450+0 || return 1
    local n
    n=$(convert "$work/resized-small-window.png" -crop 400x300+50+0 +repage -format '%k' info:)
    [ "$n" -gt 4 ] || { seen="the 400x300 picture has only $n colours"; return 1; }
  }
  wait_for "$LYSTRAN_WAIT_SECONDS" resized_small || fail "resized-small: after $LYSTRAN_WAIT_SECONDS s $seen"
  running || fail "the viewer exited while its window was resized"
  echo "resized windows keep the picture 4:3 and centred"

  # A page turn at speed 1 (5.6 s): mid-slide the panel below the split already shows page 2 and
  # holds still while the part above it has moved; afterwards the window shows what the recorder
  # shows after the same keys.
  xdotool windowsize "$window" 1280 960 2>/dev/null
  wait_for_size 1280x960 "back to its size"
  same_picture "$work/slowest.png" back-to-size
  part() {  # part PICTURE GEOMETRY OUT
    convert "$1" -crop "$2" +repage "$3"
  }
  same_part() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
  part "$work/slowest.png" 640x367+0+0 "$work/page1-upper.png"
  part "$work/turned.png" 640x367+0+0 "$work/turned-upper.png"
  part "$work/turned.png" 640x113+0+367 "$work/turned-lower.png"
  # The part above the split differs from page 1's: the slide has begun (or ended).
  slide_begun() {
    screenshot mid-slide && [ "$(picture_size mid-slide)" = 1280x960 ] || return 1
    convert "$work/mid-slide-window.png" -sample 640x480 "$work/mid-slide-sampled.png"
    part "$work/mid-slide-sampled.png" 640x367+0+0 "$work/mid-upper.png"
    ! same_part "$work/mid-upper.png" "$work/page1-upper.png"
  }
  # Cursor down is held until the slide is seen: released sooner, it could reach the program with
  # its release before the program has looked; held past the turn's end, it would turn again. A
  # screenshot that comes only after the slide has ended (a machine too busy to look in its 5.6 s)
  # shows no slide to check: then the page is turned back (cursor up, held until page 1 shows,
  # where it can do no more) and the turn tried again.
  caught=""
  for attempt in 1 2 3 4 5; do
    hold Down slide_begun || fail "cursor down did not turn the page"
    part "$work/mid-slide-sampled.png" 640x113+0+367 "$work/mid-lower.png"
    if ! same_part "$work/mid-upper.png" "$work/turned-upper.png"; then
      caught=yes
      break
    fi
    echo "note: the screenshot came after the slide (attempt $attempt); turning back"
    hold Up picture_is "$work/slowest.png" turned-back || fail "cursor up did not turn back to page 1 ($seen)"
  done
  [ -n "$caught" ] || fail "no screenshot caught the slide in 5 page turns"
  same_part "$work/mid-lower.png" "$work/turned-lower.png" ||
    fail "mid-slide: the panel below the split is not the one of page 2"
  same_picture "$work/turned.png" turned
  echo "a page turn slides above the split and ends on page 2 as the recorder shows it"
fi

# Esc held until the farewell shows: the program has ended, and the window stays on its farewell
# until a key.
hold Escape farewell_shown || fail "the viewer did not reach its farewell within $LYSTRAN_WAIT_SECONDS s of Esc"
held "Esc"
held_title() { [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "Lystran - press any key to close" ]; }
wait_for "$LYSTRAN_WAIT_SECONDS" held_title ||
  fail "the window held on the farewell is titled \"$(xdotool getwindowname "$window" 2>/dev/null)\""
focus
xdotool key space 2>/dev/null
finished "the viewer left"
echo "Esc, then the farewell held until a key"

# 3. No document in the folder: the same farewell (held until a click here), then one line on
# standard error naming the folder and the installed document's folder.
mkdir -p "$work/empty"
(cd "$work/empty" && exec "$lystran") </dev/null >"$work/stdout" 2>"$work/stderr" &
viewer_pid=$!
wait_for_window "without a document"
wait_for "$LYSTRAN_WAIT_SECONDS" farewell_shown || fail "without a document the window does not show the farewell"
held "without a document"
xdotool mousemove --window "$window" 300 300 click 1 2>/dev/null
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
  wait_for_window "from a terminal"
  hold Escape stopped || fail "from a terminal the window did not go after Esc"
  finished "from a terminal" terminal
  echo "from a terminal: the window went with the program"

  # Ctrl+C typed at the terminal: the terminal echoes ^C, and the farewell starts on a line of
  # its own after it. It is typed once the viewer has its handlers (before, it would die of it).
  mkfifo "$work/typed"
  (cd "$work/run" && exec script -qefc "$at_terminal" /dev/null) <"$work/typed" >"$work/stdout" 2>"$work/stderr" &
  viewer_pid=$!
  exec 5>"$work/typed"
  wait_for_window "from a terminal"
  window_pid=$(xdotool getwindowpid "$window" 2>/dev/null)
  [ -n "$window_pid" ] || fail "the window names no process"
  wait_for "$LYSTRAN_WAIT_SECONDS" catches "$window_pid" 1 || fail "the viewer at a terminal never caught SIGHUP"
  printf '\003' >&5
  finished "Ctrl+C at a terminal" terminal
  exec 5>&-
  grep -q '\^C' "$work/stdout" || fail "the terminal did not echo ^C (no Ctrl+C reached it)"
  if grep -a 'BRAXEL' "$work/stdout" | grep -q '\^C'; then fail "the farewell runs on from the ^C"; fi
  echo "Ctrl+C at a terminal: the farewell on a line of its own"
fi
echo "PASS"
