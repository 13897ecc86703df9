#!/usr/bin/env bash
# Installs the Debian packages (Debian 12, bookworm) the project needs, when they are missing:
#   scripts/install-deps.sh --run    what building and running the viewer and the recorder needs
#                                    (scripts/run.sh)
#   scripts/install-deps.sh          that and what the tests, the fuzzing, the memory checks, the
#                                    package check and the benchmarks need (scripts/test.sh)
# With --list it prints the packages, one a line, and installs nothing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The compiler and build tools, the libraries the executables link, and the console font the
# program reads at run time.
run_packages=(g++ cmake make pkg-config libsdl2-dev libpng-dev libgif-dev zlib1g-dev console-data)
# GoogleTest and Google Benchmark; Xvfb, xdotool, ImageMagick, openbox (a window manager) and
# x11-utils (xprop, xwininfo) for the real-window tests;
# clang with its fuzzing run-time; valgrind and strace; the validators of the desktop files;
# dpkg-dev (dpkg-shlibdeps) and lintian for the Debian package; git for the README test's copy.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool imagemagick openbox x11-utils
               clang-14 libclang-rt-14-dev valgrind strace
               appstream desktop-file-utils dpkg-dev lintian git)

run_only=
list=
for arg in "$@"; do
  case "$arg" in
    --run) run_only=1 ;;
    --list) list=1 ;;
    *) echo "usage: scripts/install-deps.sh [--run] [--list]" >&2; exit 2 ;;
  esac
done

packages=("${run_packages[@]}")
[ -n "$run_only" ] || packages+=("${test_packages[@]}")
if [ -n "$list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
bash "$here/apt-install.sh" "${packages[@]}"
