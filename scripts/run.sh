#!/usr/bin/env bash
# Builds the viewer and the recorder (what the README's later steps use: `cmake --install build`
# installs both) and runs the viewer on the shipped document. LYSTRAN_BUILD_DIR sets the build
# folder (default: build); the build uses as many jobs as `nproc` says.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LYSTRAN_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target lystran lystran-record
cd "$root/document"
exec "$build/app/lystran"
