#!/usr/bin/env bash
# Makes the pictures of README.md and the desktop entry's icon from the shipped document with the
# headless recorder:
#   docs/start.png            the start screen (frame 30)
#   docs/page-turn.gif        from frame 30 (the whole start screen, what shows where animation is
#                             paused), a second of it, a page turn at the first speed (2), and the
#                             next page for a second and a half; every second frame, 30 a second
#   share/icons/lystran-N.png the icon, 48, 128 and 256 pixels: a square of the start screen's
#                             heading box, scaled nearest-neighbour
# Builds the recorder and the icon cutter first when they are not there (set LYSTRAN_BUILD_DIR to
# use another build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LYSTRAN_BUILD_DIR:-$root/build}"
record="$build/app/lystran-record"
icon="$build/tools/lystran-icon"

if [ ! -x "$record" ] || [ ! -x "$icon" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target lystran-record lystran-icon
fi

mkdir -p "$root/docs" "$root/share/icons"
"$record" --dir "$root/document" --frames 30 --shot 30:"$root/docs/start.png" >/dev/null
"$record" --dir "$root/document" --keys "90:down/2" --frames 350 --gif "$root/docs/page-turn.gif" \
  --gif-start 30 --gif-every 2 >/dev/null
for size in 48 128 256; do
  "$icon" "$root/docs/start.png" 16 24 48 "$root/share/icons/lystran-$size.png" "$size"
done
ls -l "$root/docs/start.png" "$root/docs/page-turn.gif" "$root"/share/icons/lystran-*.png
