#!/usr/bin/env bash
# Makes the pictures of README.md from the shipped document with the headless recorder:
#   docs/start.png      the start screen (frame 30)
#   docs/page-turn.gif  one second of the start screen, a page turn at the first speed (2), and
#                       the next page for a second and a half; every second frame, 30 a second
# Builds the recorder first when it is not there (set LYSTRAN_BUILD_DIR to use another build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LYSTRAN_BUILD_DIR:-$root/build}"
record="$build/app/lystran-record"

if [ ! -x "$record" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target lystran-record
fi

mkdir -p "$root/docs"
cd "$root/document"
"$record" --frames 30 --shot 30:"$root/docs/start.png" >/dev/null
"$record" --keys "60:down/2" --frames 320 --gif "$root/docs/page-turn.gif" --gif-every 2 >/dev/null
ls -l "$root/docs/start.png" "$root/docs/page-turn.gif"
