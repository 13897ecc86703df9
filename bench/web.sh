#!/usr/bin/env bash
# The web page's figures (bench/web_bench.js): builds the site into BUILD_DIR/web and measures it in
# headless Chromium. Prints a table of figures and goals; a missed goal is reported, never an
# error. Without Emscripten, Chromium, node or puppeteer-core (npm ci in tests/web) it says what is
# missing and exits 0.
#
# usage: bench/web.sh [-o TABLE.md] [BUILD_DIR]   (default: build-bench, else build)
# Environment: LYSTRAN_RT_SECONDS (default 10) is the length of each real-clock CPU measurement.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
table=()
if [[ ${1:-} == -o ]]; then table=(-o "$2"); shift 2; fi
BUILD=${1:-}
if [[ -z $BUILD ]]; then
  for candidate in "$ROOT/build-bench" "$ROOT/build"; do
    [[ -f $candidate/CMakeCache.txt ]] && { BUILD=$candidate; break; }
  done
fi
[[ -n $BUILD && -f $BUILD/CMakeCache.txt ]] || { echo "web bench: no configured build folder" >&2; exit 1; }
BUILD=$(cd "$BUILD" && pwd)

for tool in em++ node "${CHROMIUM:-chromium}"; do
  command -v "$tool" >/dev/null || { echo "web bench: skipped, $tool is not installed (scripts/install-web-deps.sh)"; exit 0; }
done
[[ -d $ROOT/tests/web/node_modules/puppeteer-core ]] || {
  echo "web bench: skipped, puppeteer-core is not installed (scripts/install-web-deps.sh)"; exit 0; }

cmake --build "$BUILD" --target lystran-record lystran_document_check -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null
document=$(sed -n 's/^LYSTRAN_DOCUMENT:FILEPATH=//p' "$BUILD/CMakeCache.txt")
LYSTRAN_WEB_BUILD_DIR="$BUILD/web" LYSTRAN_GENERATED_DIR="$BUILD/generated" LYSTRAN_DOCUMENT="$document" \
  LYSTRAN_NO_INSTALL=1 bash "$ROOT/scripts/build-web.sh" >/dev/null
echo "running bench/web_bench.js..."
node "$ROOT/bench/web_bench.js" "${table[@]}" --site "$BUILD/web/site" --recorder "$BUILD/app/lystran-record" \
  --document "$document"
