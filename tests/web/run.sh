#!/usr/bin/env bash
# ctest's way into the browser tests:
#   run.sh build OUT GENERATED DOCUMENT   build the site into OUT/site (skips without Emscripten)
#   run.sh npm                            npm ci in tests/web unless node_modules already holds
#                                         what package-lock.json pins (skips without npm)
#   run.sh test FILE.js ARGS...           run one browser test (skips without node)
#
# A skip is exit status 77 after a line saying what is missing; under CI=true there is no skipping
# (a CI run that leaves the browser out has not tested it) and the same line fails the test.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $1 (CI=true: the browser tests may not be skipped)"
    exit 1
  fi
  echo "SKIPPED: $1"
  exit 77
}

# node_modules/.lystran-lock is the lock file the installed packages came from.
packages_current() { cmp -s "$here/package-lock.json" "$here/node_modules/.lystran-lock" 2>/dev/null; }

case "${1:-}" in
  build)
    command -v em++ >/dev/null || skip "Emscripten (em++) is not installed"
    LYSTRAN_WEB_BUILD_DIR="$2" LYSTRAN_GENERATED_DIR="$3" LYSTRAN_DOCUMENT="$4" LYSTRAN_NO_INSTALL=1 \
      exec bash "$here/../../scripts/build-web.sh"
    ;;
  npm)
    packages_current && { echo "npm packages as package-lock.json pins them"; exit 0; }
    command -v npm >/dev/null || skip "npm is not installed, so puppeteer-core cannot be (scripts/install-web-deps.sh)"
    # One install at a time in this folder, whichever build folder's tests start it.
    exec 9<"$here"
    flock 9
    packages_current && exit 0
    if ! (cd "$here" && npm ci --no-audit --no-fund --loglevel=error); then
      skip "npm ci in $here failed (offline?), so puppeteer-core is not installed"
    fi
    cp "$here/package-lock.json" "$here/node_modules/.lystran-lock"
    echo "npm ci: installed the packages package-lock.json pins"
    ;;
  test)
    command -v node >/dev/null || skip "node is not installed"
    shift
    exec node "$@"
    ;;
  *)
    echo "usage: run.sh build OUT GENERATED DOCUMENT | run.sh npm | run.sh test FILE.js ARGS..." >&2
    exit 2
    ;;
esac
