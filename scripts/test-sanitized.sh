#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of
# its own and runs every test there. Any sanitizer report fails the test it happens in.
#
# usage: scripts/test-sanitized.sh [BUILD_DIR]      (default: $LYSTRAN_ASAN_BUILD_DIR or build-asan)
# The compiler is clang++-14 when installed, else g++; LYSTRAN_ASAN_CXX overrides it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-${LYSTRAN_ASAN_BUILD_DIR:-$root/build-asan}}")"  # absolute: the tests read files in it from elsewhere
jobs="$(nproc)"

cxx="${LYSTRAN_ASAN_CXX:-}"
if [ -z "$cxx" ]; then
  if command -v clang++-14 >/dev/null 2>&1; then cxx=clang++-14; else cxx=g++; fi
fi

# A folder first configured with another compiler keeps it; say so rather than build wrongly.
if [ -f "$build/CMakeCache.txt" ]; then
  cached="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
  if [ -n "$cached" ] && [ "$(command -v "$cxx")" != "$cached" ] && [ "$cxx" != "$cached" ]; then
    echo "test-sanitized: $build was configured with $cached; using it as it is" >&2
    cxx="$cached"
  fi
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
      -DLYSTRAN_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$jobs"

# Leaks the system's display, audio and graphics libraries keep until exit are theirs, not ours:
# only the window test loads them.
suppressions="$build/lsan-system-libraries.supp"
cat >"$suppressions" <<'SUPP'
leak:libX11.so
leak:libxcb.so
leak:libSDL2
leak:libdbus
leak:libfontconfig
leak:libGLX
leak:libGL.so
leak:libEGL
leak:libgallium
leak:libLLVM
leak:libpulse
leak:libasound
SUPP
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# print_suppressions=0: the tests read what the programs say on stderr, line by line.
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0:${LSAN_OPTIONS:-}"

ctest --test-dir "$build" --output-on-failure -j"$jobs"
