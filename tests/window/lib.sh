# What the window test scripts share, sourced by them: Xvfb on a display of its own, the viewer
# started and its window found, keys typed into it, its picture polled until it is the expected
# one, and its end waited for. Every wait here waits for a condition until a deadline; the
# deadlines are generous, as they only decide how long a failure takes to be reported, and a busy
# machine makes every step slower but none of them wrong.
#
# The script sets `work` (its scratch folder) before it calls anything here. Pictures go to
# $work/NAME-window.png, the viewer's output to $work/stdout and $work/stderr.

# How long a picture, a window or an exit is waited for before the test fails.
: "${LYSTRAN_WAIT_SECONDS:=60}"

xvfb_pid=""
viewer_pid=""
window=""

# need_tools TOOL...: exit status 77 (ctest's skipped) when one is not installed.
need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

fail() {
  echo "FAIL: $*"
  local f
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

lib_cleanup() {
  if [ -n "$viewer_pid" ]; then
    kill -KILL "$viewer_pid" 2>/dev/null
    wait "$viewer_pid" 2>/dev/null
  fi
  # A key left down would stay down in the server for the next viewer.
  [ -n "$xvfb_pid" ] && [ -n "${DISPLAY:-}" ] && xdotool keyup Escape Down Up 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap lib_cleanup EXIT

now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }

# wait_for SECONDS COMMAND...: runs the command every tenth of a second until it succeeds (0) or
# SECONDS have passed (1). The deadline is on the clock, not a count of tries, which a busy
# machine would stretch.
wait_for() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  while :; do
    "$@" && return 0
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

running() { [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; }
stopped() { ! running; }

# start_xvfb: Xvfb on a display number it picks itself, so no other server can hold it. Its log
# says "server already running" once for every number it found taken on the way: that is no
# failure. -noreset: by default the server resets itself whenever its last client leaves, and a
# viewer that connects during that reset (between two steps here, on a busy machine) finds no
# display.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for "$LYSTRAN_WAIT_SECONDS" test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# find_window: the viewer's window, in $window; fails when the viewer has exited without one.
find_window() {
  window=$(xdotool search --name '^Lystran( - .*)?$' 2>/dev/null | head -n1)
  [ -n "$window" ] && return 0
  running && return 1
  # Whether the display answered another client just then tells a server that was away from a
  # viewer that could not reach a server that was there.
  local geometry
  if geometry=$(xdotool getdisplaygeometry 2>&1); then
    fail "the viewer exited before its window appeared (display $DISPLAY answers: $geometry)"
  fi
  fail "the viewer exited before its window appeared (display $DISPLAY does not answer: $geometry)"
}
wait_for_window() {  # wait_for_window WHAT
  wait_for "$LYSTRAN_WAIT_SECONDS" find_window || fail "${1:-}: no window titled Lystran"
}

window_size() { xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry:/ {print $2}'; }
size_is() { [ "$(window_size)" = "$1" ]; }
wait_for_size() {  # wait_for_size WIDTHxHEIGHT WHAT
  wait_for "$LYSTRAN_WAIT_SECONDS" size_is "$1" || fail "$2: the window is $(window_size), not $1"
}

focus() { xdotool windowfocus --sync "$window" 2>/dev/null; }

# hold KEY CONDITION...: the key held down until the condition holds (or the deadline passes),
# then released; for keys whose effect can be seen, and which can do no more once it is (a speed
# at its end, the last page, leaving).
hold() {
  local key=$1 held=0
  shift
  focus
  xdotool keydown "$key" 2>/dev/null
  wait_for "$LYSTRAN_WAIT_SECONDS" "$@" && held=1
  xdotool keyup "$key" 2>/dev/null
  [ "$held" -eq 1 ]
}

# screenshot NAME: the window's picture in $work/NAME-window.png (1 when none could be taken).
screenshot() { import -window "$window" "$work/$1-window.png" 2>/dev/null; }
picture_size() { identify -format '%wx%h' "$work/$1-window.png" 2>/dev/null; }
colours() { convert "$work/$1-window.png" -format '%k' info: 2>/dev/null; }

# picture_is EXPECTED.png NAME [WINDOW_SIZE CROP]: one screenshot of the window, of that size
# (default 1280x960), whose picture (the crop, or the whole sampled down to 640x480) equals the
# expected frame pixel for pixel (a crop larger than the frame is sampled down to it, as the whole is). What was seen goes to $seen for the message.
seen=""
picture_is() {
  local size=${3:-1280x960}
  screenshot "$2" || { seen="no screenshot of the window"; return 1; }
  local got
  got=$(picture_size "$2")
  [ "$got" = "$size" ] || { seen="the window is $got, not $size"; return 1; }
  if [ -n "${4:-}" ]; then
    convert "$work/$2-window.png" -crop "$4" +repage -sample 640x480 "$work/$2-sampled.png"
  else
    convert "$work/$2-window.png" -sample 640x480 "$work/$2-sampled.png"
  fi
  local differing
  differing=$(compare -metric AE "$work/$2-sampled.png" "$1" null: 2>&1)
  [ "$differing" = "0" ] && return 0
  seen="$differing pixels differ from the recorder's frame in the last screenshot"
  return 1
}
# same_picture EXPECTED.png NAME [WINDOW_SIZE CROP]: the window's picture polled until it is the
# expected one.
same_picture() {
  seen=""
  wait_for "$LYSTRAN_WAIT_SECONDS" picture_is "$@" ||
    fail "$2: after $LYSTRAN_WAIT_SECONDS s $seen"
}

# black NAME GEOMETRY: that part of the last screenshot NAME is all black.
black() {
  local got
  got=$(convert "$work/$1-window.png" -crop "$2" +repage -format '%k %[fx:maxima]' info: 2>/dev/null)
  [ "$got" = "1 0" ] && return 0
  seen="the letterbox $2 is not black ($got)"
  return 1
}

# The farewell is on standard output only once the window has gone; until then its window's
# picture is what there is: the text mode's few colours (not the page's many, nor a blank screen).
# Without ImageMagick it cannot be seen, and is taken as shown.
farewell_shown() {
  command -v import >/dev/null 2>&1 || return 0
  screenshot farewell || return 1
  local n
  n=$(colours farewell)
  [ -n "$n" ] && [ "$n" -ge 3 ] && [ "$n" -le 8 ]
}

# wait_for_exit WHAT: the viewer has ended (within the deadline); its exit status in $viewer_status.
viewer_status=""
wait_for_exit() {
  wait_for "$LYSTRAN_WAIT_SECONDS" stopped || fail "$1: the viewer did not end within $LYSTRAN_WAIT_SECONDS s"
  wait "$viewer_pid"
  viewer_status=$?
  viewer_pid=""
}

# catches PID SIGNAL_NUMBER: the process has a handler of its own for the signal (SigCgt).
catches() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null)
  [ -n "$mask" ] && (((0x$mask >> ($2 - 1)) & 1))
}
