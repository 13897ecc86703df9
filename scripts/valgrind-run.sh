#!/usr/bin/env bash
# One full scripted run of lystran-record under valgrind's memcheck: the shipped document, page
# turns down and up at every speed, the grey cursor keys, the format key, the three colour keys
# held, then Esc; with a trace and two pictures written. Exit status 1 on any memcheck error or
# leak, or when the run does not end through the farewell with exit code 0.
#
# usage: scripts/valgrind-run.sh [BUILD_DIR]        (default: $LYSTRAN_BUILD_DIR or build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${LYSTRAN_BUILD_DIR:-$root/build}}"
recorder="$build/app/lystran-record"

if ! command -v valgrind >/dev/null 2>&1; then
  echo "valgrind-run: valgrind is not installed (Debian package valgrind)" >&2
  exit 1
fi
if [ ! -x "$recorder" ]; then
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target lystran-record >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/doc"
cp "$root/document/nolt.txt" "$work/doc/nolt.txt"

# Frames: a turn takes 170 frames at speed 2, 114 at 3, 86 at 4 and 338 at 1.
keys="40:50 41:d0 230:48 231:c8 420:4e 421:ce 440:50 441:d0 580:4e 581:ce 600:48 601:c8"
keys+=" 700:4a 701:ca 710:4a 711:ca 720:4a 721:ca 740:e0,50 741:e0,d0 1120:21 1121:a1"
keys+=" 1140:13 1220:93 1221:22 1240:a2 1241:30 1300:b0 1310:4e 1311:ce 1320:50 1321:d0 1520:01"

status=0
valgrind --tool=memcheck --quiet --error-exitcode=99 --leak-check=full \
         --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
         --track-origins=yes --log-file="$work/valgrind.log" \
         "$recorder" --dir "$work/doc" --keys "$keys" --frames 3000 --trace "$work/trace.jsonl" \
         --shot 300:"$work/turning.png" --shot last:"$work/farewell.png" >"$work/report.json" || status=$?

if [ "$status" -ne 0 ] || [ -s "$work/valgrind.log" ]; then
  echo "valgrind-run: memcheck found errors (exit status $status)" >&2
  cat "$work/valgrind.log" >&2
  exit 1
fi
for field in '"ended":true' '"exit_code":0' '"irq1_masked":false' '"trapped":null'; do
  if ! grep -q "$field" "$work/report.json"; then
    echo "valgrind-run: the run did not end as it should ($field missing)" >&2
    cat "$work/report.json" >&2
    exit 1
  fi
done
frames="$(wc -l <"$work/trace.jsonl")"
echo "valgrind-run: memcheck clean, $frames frames, farewell and exit code 0"
