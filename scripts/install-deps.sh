#!/usr/bin/env bash
# Installs the Debian packages the build, the viewer and the tests need, when they are missing.
set -euo pipefail

packages=(g++ cmake make pkg-config libsdl2-dev libpng-dev libgif-dev zlib1g-dev
          libgtest-dev libgmock-dev libbenchmark-dev console-data xvfb xdotool imagemagick
          clang-14 libclang-rt-14-dev valgrind strace
          appstream desktop-file-utils dpkg-dev git)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
