#!/usr/bin/env bash
# Real-time figures of the two executables, measured with public tools only (Xvfb, xdotool, /proc,
# /usr/bin/time, awk, sort):
#   - frame pacing and the length of a page turn from `lystran-record --realtime --trace`;
#   - time from exec to the first frame, peak RSS, CPU of the headless run;
#   - CPU of `lystran` in its window under Xvfb, idle in the key loop and while cursor down is held,
#     with the X server's CPU over the same seconds beside it (the picture costs on both sides),
#     time from exec to the window being mapped, and its peak RSS.
# Prints a table of figures and goals. A missed goal is reported, never an error: exit status 0.
#
# usage: bench/realtime.sh [-o TABLE.md] [BUILD_DIR]
#   BUILD_DIR  a configured and built tree (default: build-bench, else build, under the source root)
#   -o FILE    also write the table as Markdown to FILE (used by bench/update-performance.sh)
# Environment: LYSTRAN_RT_SECONDS (default 10) is the length of each CPU measurement;
#   LYSTRAN_RT_KEEP=1 keeps the scratch folder (trace, logs) and says where it is.
set -u

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TABLE_OUT=
while getopts "o:h" opt; do
  case $opt in
    o) TABLE_OUT=$OPTARG ;;
    *) sed -n '2,15p' "${BASH_SOURCE[0]}"; exit 0 ;;
  esac
done
shift $((OPTIND - 1))
BUILD=${1:-}
[[ -n $BUILD && -d $BUILD ]] && BUILD=$(cd "$BUILD" && pwd)
if [[ -z $BUILD ]]; then
  for candidate in "$ROOT/build-bench" "$ROOT/build"; do
    if [[ -x $candidate/app/lystran-record ]]; then BUILD=$candidate; break; fi
  done
fi
RECORD=${BUILD:+$BUILD/app/lystran-record}
VIEWER=${BUILD:+$BUILD/app/lystran}
DOCUMENT=$ROOT/document/nolt.txt
MEASURE_S=${LYSTRAN_RT_SECONDS:-10}

# One frame of mode 12h: 800 x 525 dots at 25.175 MHz.
FRAME_NS=16683217
SPEED2_TURN_FRAMES=170

if [[ -z $BUILD || ! -x $RECORD ]]; then
  echo "realtime.sh: no built lystran-record found; build first, e.g." >&2
  echo "  cmake -S $ROOT -B $ROOT/build-bench -DCMAKE_BUILD_TYPE=Release && cmake --build $ROOT/build-bench -j8" >&2
  exit 0
fi

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/lystran-realtime.XXXXXX")
XVFB_PID=
VIEWER_PID=
cleanup() {
  [[ -n $VIEWER_PID ]] && kill "$VIEWER_PID" 2>/dev/null
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  if [[ -n ${LYSTRAN_RT_KEEP:-} ]]; then echo "kept $SCRATCH"; else rm -rf "$SCRATCH"; fi
}
trap cleanup EXIT
mkdir -p "$SCRATCH/doc"
cp "$DOCUMENT" "$SCRATCH/doc/nolt.txt"

# ---- Table ---------------------------------------------------------------------------------------
FIGURES=() MEASURED=() GOALS=() VERDICTS=()
MISSED=0
row() {  # figure measured goal verdict
  FIGURES+=("$1") MEASURED+=("$2") GOALS+=("$3") VERDICTS+=("$4")
  [[ $4 == MISSED* ]] && MISSED=$((MISSED + 1))
}
# verdict VALUE OP LIMIT -> ok / MISSED (OP: lt le)
verdict() {
  if awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN { exit !((op == "lt" && v < l) || (op == "le" && v <= l)) }'; then
    echo ok
  else
    echo MISSED
  fi
}
now_us() { echo "${EPOCHREALTIME/./}"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# CPU time of all live threads of a process, in nanoseconds.
cpu_ns() {
  local total=0 t ns
  for t in /proc/"$1"/task/*/schedstat; do
    read -r ns _ <"$t" 2>/dev/null || continue
    total=$((total + ns))
  done
  echo "$total"
}
# Percent of one core used by each PID over the same SECONDS, one figure per PID on one line.
cpu_percent() {
  local seconds=$1 pid t0 t1 i
  shift
  local -a c0=() c1=()
  for pid in "$@"; do c0+=("$(cpu_ns "$pid")"); done
  t0=$(now_us)
  sleep "$seconds"
  for pid in "$@"; do c1+=("$(cpu_ns "$pid")"); done
  t1=$(now_us)
  for i in "${!c0[@]}"; do
    awk -v c=$((c1[i] - c0[i])) -v t=$((t1 - t0)) 'BEGIN { printf "%.2f ", c / (t * 1000) * 100 }'
  done
  echo
}
sum_percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
vm_kb() { awk -v key="$2:" '$1 == key { print $2 }' /proc/"$1"/status 2>/dev/null; }

echo "Machine: $(nproc) cores, $(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo "Build:   $BUILD ($(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$BUILD/CMakeCache.txt" 2>/dev/null))"
echo

# ---- Headless: exec to the first frame --------------------------------------------------------------
echo "headless: exec to the first frame (5 runs of --realtime --frames 1)..."
for _ in 1 2 3 4 5; do
  t0=$(now_us)
  "$RECORD" --realtime --frames 1 --dir "$SCRATCH/doc" >/dev/null 2>&1
  t1=$(now_us)
  echo $((t1 - t0))
done >"$SCRATCH/first.txt"
first_ms=$(median <"$SCRATCH/first.txt" | awk '{ printf "%.2f", $1 / 1000 }')
row "headless: exec to first frame (wall clock, whole --frames 1 run)" "$first_ms ms" "< 50 ms" \
  "$(verdict "$first_ms" lt 50)"

# ---- Headless: pacing, a speed-2 turn, held cursor down, RSS and CPU ------------------------------
# Frames 60/61: one cursor-down press (a single turn at speed 2); idle; frames 450-1050 cursor down
# held (one turn after another); idle; frame 1150 Esc.
KEYS="60:50 61:d0 450:50 1050:d0 1150:01"
echo "headless: paced run of about 20 s with a trace..."
if [[ -x /usr/bin/time ]]; then
  /usr/bin/time -f "%e %U %S %M" -o "$SCRATCH/time.txt" \
    "$RECORD" --realtime --dir "$SCRATCH/doc" --trace "$SCRATCH/trace.jsonl" --keys "$KEYS" \
    >"$SCRATCH/report.json" 2>"$SCRATCH/record.err"
  read -r elapsed user sys rss_kb <"$SCRATCH/time.txt"
  rss_mb=$(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  row "headless: peak RSS (/usr/bin/time, paced run)" "$rss_mb MB" "< 10 MB" "$(verdict "$rss_mb" lt 10)"
  cpu_headless=$(awk -v e="$elapsed" -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", (u + s) / e * 100 }')
  row "headless: CPU over the paced run (idle and turning)" "$cpu_headless %" "-" info
else
  "$RECORD" --realtime --dir "$SCRATCH/doc" --trace "$SCRATCH/trace.jsonl" --keys "$KEYS" \
    >"$SCRATCH/report.json" 2>"$SCRATCH/record.err"
  row "headless: peak RSS and CPU" "/usr/bin/time not installed (Debian: time)" "< 10 MB" "MISSED: not measured"
fi
if [[ ! -s $SCRATCH/trace.jsonl ]]; then
  row "pacing: all figures" "the recorder wrote no trace ($(head -c 120 "$SCRATCH/record.err" | tr '\n' ' '))" "-" \
    "MISSED: not measured"
  : >"$SCRATCH/trace.jsonl"
fi
first_t_ns=$(head -n 1 "$SCRATCH/trace.jsonl" | sed -E 's/.*"t_ns":([0-9]+).*/\1/')
row "headless: first trace line t_ns (from the recorder's start)" \
  "$(awk -v t="$first_t_ns" 'BEGIN { printf "%.2f ms", t / 1e6 }')" "-" info

# frame mode start t_ns, one line per frame.
sed -E 's/.*"frame":([0-9]+),"mode":"([0-9a-f]+)h","start":([0-9]+).*"t_ns":([0-9]+).*/\1 \2 \3 \4/' \
  "$SCRATCH/trace.jsonl" >"$SCRATCH/frames.txt"

: >"$SCRATCH/devs.txt"
# Pacing over every frame of mode 12h: mean interval and the deviation of each from one frame.
awk -v T=$FRAME_NS -v devs="$SCRATCH/devs.txt" '
  $2 == "12" { if (have) { d = $4 - last; n++; sum += d; dev = d - T; if (dev < 0) dev = -dev;
                            print dev > devs }
               have = 1; last = $4; next }
  { have = 0 }
  END { if (n) printf "%d %.1f\n", n, sum / n; else print "0 0" }' "$SCRATCH/frames.txt" >"$SCRATCH/mean.txt"
read -r intervals mean_ns <"$SCRATCH/mean.txt"
mean_ms=$(awk -v m="$mean_ns" 'BEGIN { printf "%.5f", m / 1e6 }')
mean_err=$(awk -v m="$mean_ns" -v T=$FRAME_NS 'BEGIN { e = (m - T) / T * 100; if (e < 0) e = -e; printf "%.4f", e }')
row "pacing: mean frame interval ($intervals intervals)" "$mean_ms ms" "16.6832 ms +-0.05%" \
  "$(verdict "$mean_err" le 0.05) (off by $mean_err %)"
p99_ms=$(sort -n "$SCRATCH/devs.txt" | awk '{ v[NR] = $1 } END { i = int(NR * 0.99); if (i < 1) i = 1; printf "%.3f", v[i] / 1e6 }')
max_ms=$(sort -n "$SCRATCH/devs.txt" | tail -n 1 | awk '{ printf "%.3f", $1 / 1e6 }')
row "pacing: 99th percentile of the deviation from 16.6832 ms" "$p99_ms ms" "< 0.5 ms" \
  "$(verdict "$p99_ms" lt 0.5) (max $max_ms ms)"

# The single turn: from the frame before the first that leaves the rest start 6400 to the frame
# that shows the last start written coming back (6720 at speed 2).
awk -v T=$FRAME_NS -v want=$SPEED2_TURN_FRAMES '
  $2 != "12" { next }
  !begun && prev_start == 6400 && $3 == 6720 { begun = 1; first = prev_frame; t_first = prev_t; n = 1 }
  begun && !done {
    n++
    step = $3 - prev_start
    if (step != 320 && step != -320) bad_steps++
    d = $4 - prev_t
    if (d < T / 2 || d > T * 3 / 2) bad_times++
    if (out && $3 == 6720) { last = $1; done = 1; need_next = 1; prev_start = $3; prev_frame = $1; prev_t = $4; next }
    if ($3 >= 33280) out = 1
  }
  need_next { t_after = $4; need_next = 0 }
  { prev_start = $3; prev_frame = $1; prev_t = $4 }
  END {
    if (!done) { print "none"; exit }
    printf "%d %.4f %d %d\n", last - first + 1, (t_after - t_first) / 1e9, bad_steps + 0, bad_times + 0
  }' "$SCRATCH/frames.txt" >"$SCRATCH/turn.txt"
read -r turn_frames turn_s bad_steps bad_times <"$SCRATCH/turn.txt"
if [[ $turn_frames == none ]]; then
  row "turn at speed 2: frames" "no turn found in the trace" "170" MISSED
else
  row "turn at speed 2: frames" "$turn_frames" "170" "$([[ $turn_frames == 170 ]] && echo ok || echo MISSED)"
  turn_err=$(awk -v s="$turn_s" 'BEGIN { e = (s - 2.836) / 2.836 * 100; if (e < 0) e = -e; printf "%.3f", e }')
  row "turn at speed 2: duration (170 frame intervals)" "$turn_s s" "2.836 s +-0.5%" \
    "$(verdict "$turn_err" le 0.5) (off by $turn_err %)"
  row "turn at speed 2: frames dropped or doubled" \
    "$bad_times late/early, $bad_steps bad steps" "0" \
    "$([[ $bad_times == 0 && $bad_steps == 0 ]] && echo ok || echo MISSED)"
fi

# ---- Window under Xvfb --------------------------------------------------------------------------------
window_rows() {
  if [[ ! -x $VIEWER ]]; then
    row "window: all figures" "no lystran binary (LYSTRAN_BUILD_HOST off?)" "-" "MISSED: not measured"
    return
  fi
  local tool
  for tool in Xvfb xdotool; do
    if ! command -v $tool >/dev/null; then
      row "window: all figures" "$tool not installed" "-" "MISSED: not measured"
      return
    fi
  done
  # The server picks a free display itself and says which on descriptor 3.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$SCRATCH/display" >"$SCRATCH/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i display=
  for i in $(seq 200); do
    display=$(head -n 1 "$SCRATCH/display" 2>/dev/null)
    [[ -n $display ]] && break
    sleep 0.05
  done
  if [[ -z $display ]]; then
    row "window: all figures" "Xvfb did not start ($(head -c 120 "$SCRATCH/xvfb.log" | tr '\n' ' '))" "-" \
      "MISSED: not measured"
    return
  fi
  export DISPLAY=:$display

  echo "window: exec to the window being mapped..."
  local t0 t1 wid=
  (cd "$SCRATCH/doc" && exec "$VIEWER" >"$SCRATCH/window.out" 2>"$SCRATCH/window.err") &
  VIEWER_PID=$!
  t0=$(now_us)
  for i in $(seq 2000); do
    wid=$(xdotool search --onlyvisible --pid "$VIEWER_PID" 2>/dev/null | head -n 1)
    [[ -n $wid ]] && break
    kill -0 "$VIEWER_PID" 2>/dev/null || break
  done
  t1=$(now_us)
  if [[ -z $wid ]]; then
    row "window: all figures" "no window appeared ($(head -c 120 "$SCRATCH/window.err" | tr '\n' ' '))" "-" \
      "MISSED: not measured"
    VIEWER_PID=
    return
  fi
  local map_ms
  map_ms=$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.1f", d / 1000 }')
  row "window: exec to the window mapped (xdotool)" "$map_ms ms" "< 100 ms" "$(verdict "$map_ms" lt 100)"
  local size
  size=$(xdotool getwindowgeometry "$wid" 2>/dev/null | awk '/Geometry:/ { print $2 }')
  row "window: size on a 1280x1024 Xvfb screen" "${size:-unknown}" "-" info

  sleep 2  # past start-up, into the key loop
  echo "window: CPU idle in the key loop for ${MEASURE_S} s..."
  local idle idle_x
  read -r idle idle_x < <(cpu_percent "$MEASURE_S" "$VIEWER_PID" "$XVFB_PID")
  row "window: CPU idle in the key loop (${MEASURE_S} s)" "$idle %" "<= 0.1 %" "$(verdict "$idle" le 0.1)"
  row "window: X server (Xvfb) CPU meanwhile" "$idle_x %" "-" info

  echo "window: CPU with cursor down held for ${MEASURE_S} s..."
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" 2>/dev/null
  xdotool keydown Down
  sleep 0.5
  local turning turning_x both
  read -r turning turning_x < <(cpu_percent "$MEASURE_S" "$VIEWER_PID" "$XVFB_PID")
  xdotool keyup Down
  both=$(sum_percent "$turning" "$turning_x")
  row "window: CPU turning pages, cursor down held (${MEASURE_S} s)" "$turning %" "-" info
  row "window: X server (Xvfb) CPU meanwhile" "$turning_x %" "-" info
  row "window: viewer and X server together, turning" "$both %" "<= 3 %" "$(verdict "$both" le 3)"

  local hwm
  hwm=$(vm_kb "$VIEWER_PID" VmHWM)
  hwm=$(awk -v k="${hwm:-0}" 'BEGIN { printf "%.1f", k / 1024 }')
  row "window: peak RSS (VmHWM)" "$hwm MB" "< 25 MB" "$(verdict "$hwm" lt 25)"

  # Esc is held: the key loop reads no key while the turn in progress finishes.
  # Started without a terminal, the window then holds the farewell until a key: after a second,
  # Esc is let go and a key pressed now and then until it goes.
  xdotool keydown Escape
  local status=
  for i in $(seq 200); do
    kill -0 "$VIEWER_PID" 2>/dev/null || break
    [[ $i == 20 ]] && xdotool keyup Escape
    (( i > 20 && i % 10 == 0 )) && xdotool key space
    sleep 0.05
  done
  xdotool keyup Escape
  if kill -0 "$VIEWER_PID" 2>/dev/null; then
    kill "$VIEWER_PID" 2>/dev/null
    row "window: Esc leaves" "still running after 10 s" "exit 0" MISSED
  else
    wait "$VIEWER_PID"
    status=$?
    row "window: Esc leaves" "exit $status" "exit 0" "$([[ $status == 0 ]] && echo ok || echo MISSED)"
  fi
  VIEWER_PID=
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}
window_rows

# ---- Table -----------------------------------------------------------------------------------------
echo
printf '%-66s %-34s %-20s %s\n' "Figure" "Measured" "Goal" ""
printf '%s\n' "$(printf '%.0s-' $(seq 130))"
for i in "${!FIGURES[@]}"; do
  printf '%-66s %-34s %-20s %s\n' "${FIGURES[$i]}" "${MEASURED[$i]}" "${GOALS[$i]}" "${VERDICTS[$i]}"
done
echo
if ((MISSED > 0)); then
  echo "$MISSED goal(s) MISSED (see docs/PERFORMANCE.md for what holds them back)."
else
  echo "Every goal met."
fi

if [[ -n $TABLE_OUT ]]; then
  {
    echo "| Figure | Measured | Goal | |"
    echo "|---|---|---|---|"
    for i in "${!FIGURES[@]}"; do
      cells=("${FIGURES[$i]}" "${MEASURED[$i]}" "${GOALS[$i]}" "${VERDICTS[$i]}")
      echo "| ${cells[0]//|/\\|} | ${cells[1]//|/\\|} | ${cells[2]//|/\\|} | ${cells[3]//|/\\|} |"
    done
  } >"$TABLE_OUT"
fi
exit 0
