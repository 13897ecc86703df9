#!/usr/bin/env bash
# The window tests while every core is kept busy: one `sh -c 'while :; do :; done'` per core
# (nproc) for as long as the runs last, the tests run RUNS times in a row, all of them at once each
# time (ctest -j), and a line per run with what failed. A test that waits for its conditions passes
# here as it does on an idle machine, only slower. The log of every run that failed is kept.
#
# usage: bench/window-load.sh [-n RUNS] [-j JOBS] [-l LOOPS] [-R REGEX] [BUILD_DIR]
#   RUNS   how many runs (default 8)
#   JOBS   tests at once within a run (default: as many as there are tests)
#   LOOPS  busy loops (default: nproc)
#   REGEX  which tests (default: the two window scripts and the reliability tests that start the
#          window)
set -u

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=8 JOBS="" LOOPS=$(nproc) REGEX='^window_|^Host\.TheWindow|^Host\.NoDisplay|^OutputSafety\.SignalsToTheWindow'
while getopts "n:j:l:R:h" opt; do
  case $opt in
    n) RUNS=$OPTARG ;;
    j) JOBS=$OPTARG ;;
    l) LOOPS=$OPTARG ;;
    R) REGEX=$OPTARG ;;
    *) sed -n '2,13p' "${BASH_SOURCE[0]}"; exit 0 ;;
  esac
done
shift $((OPTIND - 1))
BUILD=$(readlink -f "${1:-$ROOT/build}")
[ -f "$BUILD/CTestTestfile.cmake" ] || { echo "window-load.sh: no tests in $BUILD (build first)" >&2; exit 2; }

tests=$(ctest --test-dir "$BUILD" -N -R "$REGEX" | awk '/Test +#/ {print $3}')
count=$(printf '%s\n' "$tests" | grep -c .)
[ "$count" -gt 0 ] || { echo "window-load.sh: no test matches $REGEX" >&2; exit 2; }
JOBS=${JOBS:-$count}

LOGS=$(mktemp -d "${TMPDIR:-/tmp}/lystran-window-load.XXXXXX")
loop_pids=()
stop_load() {
  local pid
  for pid in "${loop_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${loop_pids[@]}"; do wait "$pid" 2>/dev/null; done
  loop_pids=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

for ((i = 0; i < LOOPS; i++)); do
  sh -c 'while :; do :; done' &
  loop_pids+=($!)
done
echo "load: $LOOPS busy loops on $(nproc) cores; $count tests, $JOBS at once, $RUNS runs"
printf '  %s\n' $tests

passed=0
for ((run = 1; run <= RUNS; run++)); do
  start=$(date +%s)
  log="$LOGS/run-$run.log"
  ctest --test-dir "$BUILD" -R "$REGEX" -j"$JOBS" --output-on-failure >"$log" 2>&1
  status=$?
  took=$(($(date +%s) - start))
  if [ "$status" -eq 0 ] && ! grep -q 'Not Run\|Skipped\|\*\*\*Skipped' "$log"; then
    passed=$((passed + 1))
    echo "run $run: passed ($took s)"
    rm -f "$log"
  else
    failed=$(grep -E '^[[:space:]]+[0-9]+ - ' "$log" | sed 's/^[[:space:]]*[0-9]* - //' | tr '\n' ' ')
    skipped=$(grep -c '\*\*\*Skipped' "$log")
    echo "run $run: FAILED ($took s): ${failed:-see the log}${skipped:+ ($skipped skipped)}; log $log"
  fi
done
stop_load
echo "$passed of $RUNS runs passed under load"
[ "$passed" -eq "$RUNS" ] && rmdir "$LOGS" 2>/dev/null
[ "$passed" -eq "$RUNS" ]
