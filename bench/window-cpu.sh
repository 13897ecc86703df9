#!/usr/bin/env bash
# CPU of the viewer and of the X server while cursor down is held, for one or more viewer
# binaries in turn (for example a build before a change and one after it), each in a fresh
# Xvfb 1280x1024x24 (window 1280x960, scale 2), ROUNDS times, alternating, so that the machine's
# load falls on all of them alike. The same sampling as bench/realtime.sh: the per-thread CPU time
# in /proc/PID/task/*/schedstat over the same seconds for both processes.
#
# With -f the floor joins them (bench/window_floor.cpp, compiled here): a client that only writes and
# hands over the bytes a turn changes, 869 KB a frame at scale 2, with one sleep a frame; "floor-render"
# sends a quarter of them for the server to scale, "floor-sleep" only sleeps.
#
# usage: bench/window-cpu.sh [-r ROUNDS] [-s SECONDS] [-f] VIEWER...   (defaults: 2 rounds, 8 s)
set -u

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROUNDS=2 SECONDS_HELD=8 FLOOR=
while getopts "r:s:fh" opt; do
  case $opt in
    r) ROUNDS=$OPTARG ;;
    s) SECONDS_HELD=$OPTARG ;;
    f) FLOOR=1 ;;
    *) sed -n '2,13p' "${BASH_SOURCE[0]}"; exit 0 ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -ge 1 || -n $FLOOR ]] || { sed -n '2,13p' "${BASH_SOURCE[0]}"; exit 2; }
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "window-cpu.sh: $tool is not installed" >&2; exit 1; }
done

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/lystran-window-cpu.XXXXXX")
XVFB_PID= VIEWER_PID=
cleanup() {
  [[ -n $VIEWER_PID ]] && kill "$VIEWER_PID" 2>/dev/null
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
cp "$ROOT/document/nolt.txt" "$SCRATCH/nolt.txt"
if [[ -n $FLOOR ]]; then
  "${CXX:-c++}" -O2 -std=c++20 -o "$SCRATCH/window_floor" "$ROOT/bench/window_floor.cpp" -lX11 -lXext -lXrender ||
    { echo "window-cpu.sh: the floor client did not build (libx11-dev, libxext-dev, libxrender-dev)" >&2; exit 1; }
  for kind in put render sleep; do
    printf '#!/bin/sh\nexec "%s" %s\n' "$SCRATCH/window_floor" "$kind" >"$SCRATCH/floor-$kind"
    chmod +x "$SCRATCH/floor-$kind"
  done
  set -- "$@" "$SCRATCH/floor-put" "$SCRATCH/floor-render" "$SCRATCH/floor-sleep"
fi

cpu_ns() {
  local total=0 t ns
  for t in /proc/"$1"/task/*/schedstat; do
    read -r ns _ <"$t" 2>/dev/null || continue
    total=$((total + ns))
  done
  echo "$total"
}

measure() {  # measure VIEWER -> "viewer% xvfb% together%"
  rm -f "$SCRATCH/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$SCRATCH/display" 2>/dev/null &
  XVFB_PID=$!
  local i display=
  for i in $(seq 200); do
    display=$(head -n 1 "$SCRATCH/display" 2>/dev/null)
    [[ -n $display ]] && break
    sleep 0.05
  done
  export DISPLAY=:$display
  (cd "$SCRATCH" && exec "$1" >/dev/null 2>&1) &
  VIEWER_PID=$!
  local wid=
  for i in $(seq 200); do
    wid=$(xdotool search --onlyvisible --pid "$VIEWER_PID" 2>/dev/null | head -n 1)
    [[ -n $wid ]] && break
    sleep 0.05
  done
  sleep 2
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" 2>/dev/null
  xdotool keydown Down
  sleep 0.5
  local a0 b0 t0 a1 b1 t1
  a0=$(cpu_ns "$VIEWER_PID"); b0=$(cpu_ns "$XVFB_PID"); t0=${EPOCHREALTIME/./}
  sleep "$SECONDS_HELD"
  a1=$(cpu_ns "$VIEWER_PID"); b1=$(cpu_ns "$XVFB_PID"); t1=${EPOCHREALTIME/./}
  xdotool keyup Down
  kill "$VIEWER_PID" 2>/dev/null; wait "$VIEWER_PID" 2>/dev/null; VIEWER_PID=
  kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; XVFB_PID=
  awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v t=$((t1 - t0)) \
    'BEGIN { printf "%.2f %.2f %.2f", a / t / 10, b / t / 10, (a + b) / t / 10 }'
}

printf '%-6s %-50s %8s %8s %9s\n' round viewer "viewer%" "Xvfb%" "together%"
for ((r = 1; r <= ROUNDS; r++)); do
  for viewer in "$@"; do
    read -r v x both < <(measure "$(readlink -f "$viewer")"; echo)
    printf '%-6s %-50s %8s %8s %9s\n' "$r" "${viewer#"$SCRATCH"/}" "$v" "$x" "$both"
  done
done
