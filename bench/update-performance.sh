#!/usr/bin/env bash
# Regenerates the figures section of docs/PERFORMANCE.md: builds a Release tree, runs lystran-bench
# and bench/realtime.sh, and writes their tables, the commands and the machine between the
# "figures:begin" and "figures:end" markers. The rest of the document is left as it is.
#
# usage: bench/update-performance.sh [BUILD_DIR]   (default: build-bench under the source root)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
DOC=$ROOT/docs/PERFORMANCE.md
WORK=$(mktemp -d "${TMPDIR:-/tmp}/lystran-perf.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(lystran-bench lystran-record)
grep -q '^LYSTRAN_BUILD_HOST:BOOL=ON' "$BUILD/CMakeCache.txt" && targets+=(lystran)
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]}" >/dev/null

echo "running lystran-bench..."
"$BUILD/bench/lystran-bench" --benchmark_color=false --table_md="$WORK/bench.md" | tee "$WORK/bench.txt"
echo "running bench/realtime.sh..."
bash "$ROOT/bench/realtime.sh" -o "$WORK/realtime.md" "$BUILD" | tee "$WORK/realtime.txt"

{
  echo "<!-- figures:begin (written by bench/update-performance.sh; do not edit by hand) -->"
  echo
  echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores, $(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)," \
       "Linux $(uname -r), $(c++ --version | head -n 1), Release build; load average at the start:" \
       "$(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "### Benchmarks (\`make bench\`)"
  echo
  echo "Command: \`cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release && make -C build-bench bench\`"
  echo "(lystran-bench: five repetitions of each benchmark, the median shown)."
  echo
  cat "$WORK/bench.md"
  echo
  echo "### Real time (\`bench/realtime.sh\`)"
  echo
  echo "Command: \`bench/realtime.sh build-bench\` (Xvfb 1280x1024x24, ${LYSTRAN_RT_SECONDS:-10} s per CPU figure)."
  echo
  cat "$WORK/realtime.md"
  echo
  echo "<!-- figures:end -->"
} >"$WORK/figures.md"

if [[ -f $DOC ]] && grep -q '<!-- figures:begin' "$DOC" && grep -q '<!-- figures:end -->' "$DOC"; then
  awk -v figures="$WORK/figures.md" '
    /<!-- figures:begin/ { while ((getline line < figures) > 0) print line; skip = 1; next }
    /<!-- figures:end -->/ { skip = 0; next }
    !skip { print }' "$DOC" >"$WORK/doc.md"
else
  { echo "# Performance"; echo; cat "$WORK/figures.md"; } >"$WORK/doc.md"
fi
cp "$WORK/doc.md" "$DOC"
echo "wrote the figures into $DOC"
