#!/usr/bin/env bash
# ctest's way into the browser tests:
#   run.sh build OUT GENERATED DOCUMENT   build the site into OUT/site (skips without Emscripten)
#   run.sh test FILE.js ARGS...           run one browser test (skips without node)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
case "${1:-}" in
  build)
    command -v em++ >/dev/null || { echo "SKIPPED: Emscripten (em++) is not installed"; exit 77; }
    LYSTRAN_WEB_BUILD_DIR="$2" LYSTRAN_GENERATED_DIR="$3" LYSTRAN_DOCUMENT="$4" LYSTRAN_NO_INSTALL=1 \
      exec bash "$here/../../scripts/build-web.sh"
    ;;
  test)
    command -v node >/dev/null || { echo "SKIPPED: node is not installed"; exit 77; }
    shift
    exec node "$@"
    ;;
  *)
    echo "usage: run.sh build OUT GENERATED DOCUMENT | run.sh test FILE.js ARGS..." >&2
    exit 2
    ;;
esac
