# Sourced by the window tests that run the viewer under Xvfb: a display of a given size, optionally
# with openbox as its window manager, the viewer on it, its window, and waiting on conditions.
# Every wait is for a condition, with a generous deadline; nothing waits a fixed time.
#
# The sourcing script sets $lystran, $work (emptied here) and $document before calling
# xsession_start_viewer, and may define xsession_on_fail to add to a failure's report.

xsession_require() {  # xsession_require TOOL...: exit 77 (skipped) when one is missing
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

xvfb_pid=""
wm_pid=""
viewer_pid=""
window=""

fail() {
  echo "FAIL: $*"
  local f
  for f in stdout stderr xvfb.log; do
    [ -s "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }
  done
  declare -F xsession_on_fail >/dev/null && xsession_on_fail
  exit 1
}

xsession_stop() {
  [ -n "$viewer_pid" ] && kill -KILL "$viewer_pid" 2>/dev/null && wait "$viewer_pid" 2>/dev/null
  viewer_pid=""
  [ -n "$wm_pid" ] && kill -TERM "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  wm_pid=""
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  xvfb_pid=""
}
trap xsession_stop EXIT

# Waits up to $1 tenths of a second for the command in the remaining arguments to succeed.
wait_for() {
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# xsession_start_xvfb WIDTHxHEIGHT: a server on a display number it picks itself (see
# window_test.sh for -noreset).
xsession_start_xvfb() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  screen_size=$1
  screen_width=${1%x*}
  screen_height=${1#*x}
}

# A window manager runs once it has named its check window on the root window.
window_manager_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
xsession_start_openbox() {
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_for 100 window_manager_up || fail "openbox did not start"
}

running() { [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; }
stopped() { ! running; }

# xsession_start_viewer [ARG...]: the viewer in $work/run without a terminal, its output in
# $work/stdout and $work/stderr; then waits for its window.
xsession_start_viewer() {
  mkdir -p "$work/run"
  [ -f "$work/run/nolt.txt" ] || cp "$document" "$work/run/nolt.txt"
  (cd "$work/run" && exec "$lystran" "$@") </dev/null >"$work/stdout" 2>"$work/stderr" &
  viewer_pid=$!
  wait_for 200 find_window || fail "no window titled Lystran"
}

find_window() {
  window=$(xdotool search --name '^Lystran( - .*)?$' 2>/dev/null | head -n1)
  [ -n "$window" ] && return 0
  running || fail "the viewer exited before its window appeared"
  return 1
}

# The exit status once the viewer has gone, pressing Esc and then a key for the held farewell.
xsession_leave() {
  local i
  for ((i = 0; i < 300; i++)); do
    running || break
    xdotool windowfocus "$window" 2>/dev/null
    xdotool key Escape 2>/dev/null
    sleep 0.1
  done
  running && fail "the viewer did not leave within 30 s of Esc"
  wait "$viewer_pid"
  local status=$?
  viewer_pid=""
  return "$status"
}

window_size() { xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry:/ {print $2}'; }
size_is() { [ "$(window_size)" = "$1" ]; }
window_title() { xdotool getwindowname "$window" 2>/dev/null; }
title_is() { [ "$(window_title)" = "$1" ]; }
stderr_has() { grep -qF -- "$1" "$work/stderr"; }

# press KEY...: keys typed into the viewer's window.
press() {
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key "$@" 2>/dev/null
}

# shot NAME: the window's picture in $work/NAME-window.png.
shot() { import -window "$window" "$work/$1-window.png" 2>/dev/null; }

# same_as EXPECTED.png NAME [CROP]: the window's picture (or the CROP of it), sampled down to
# 640x480, is EXPECTED pixel for pixel.
same_as() {
  shot "$2" || return 1
  convert "$work/$2-window.png" ${3:+-crop "$3" +repage} -sample 640x480 "$work/$2-sampled.png" 2>/dev/null || return 1
  [ "$(compare -metric AE "$work/$2-sampled.png" "$1" null: 2>&1)" = "0" ]
}
