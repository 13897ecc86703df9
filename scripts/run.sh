#!/usr/bin/env bash
# Builds the viewer and the recorder (what the README's later steps use: `cmake --install build`
# installs both) and runs the viewer on the shipped document. It installs only what building and
# running needs (scripts/install-deps.sh --run); without GoogleTest, which scripts/test.sh
# installs, the build folder is configured without the tests. LYSTRAN_BUILD_DIR sets the build
# folder (default: build); the build uses as many jobs as `nproc` says.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LYSTRAN_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh" --run
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if ! dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed"; then
  echo "GoogleTest is not installed: configuring $build without the tests (scripts/test.sh installs it)"
  options+=(-DLYSTRAN_BUILD_TESTS=OFF)
fi
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target lystran lystran-record
cd "$root/document"
exec "$build/app/lystran"
