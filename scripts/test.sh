#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the tests, a bounded fuzz of each fuzz target,
# a memcheck run of the recorder, and every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer. LYSTRAN_FUZZ_SECONDS sets the fuzz time per target (default 60).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LYSTRAN_BUILD_DIR:-$root/build}"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"      # everything: building, running and testing
bash "$root/scripts/install-web-deps.sh"  # Emscripten, Chromium, node and npm ci for the browser tests
# The tests on, as scripts/run.sh may have configured the folder without them.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYSTRAN_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

bash "$root/scripts/fuzz.sh" "${LYSTRAN_FUZZ_SECONDS:-60}"
bash "$root/scripts/valgrind-run.sh" "$build"
bash "$root/scripts/test-sanitized.sh"
