#!/usr/bin/env bash
# Installs what the browser build and its tests need, when missing: Emscripten, Chromium and
# Firefox (firefox-esr) from Debian 12 (bookworm), Node.js and npm (unless a node is already on
# PATH), and the browser tests' npm packages (npm ci, pinned by tests/web/package-lock.json).
# `--build` installs only what the build needs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

missing=()
command -v em++ >/dev/null || missing+=(emscripten)
if [ "${1:-}" != "--build" ]; then
  command -v "${CHROMIUM:-chromium}" >/dev/null || missing+=(chromium)
  command -v "${FIREFOX:-firefox-esr}" >/dev/null || missing+=(firefox-esr)
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  bash "$root/scripts/apt-install.sh" "${missing[@]}"
fi

if [ "${1:-}" != "--build" ]; then
  # npm ci unless tests/web/node_modules already holds what the lock file pins; the same step the
  # browser tests take as their ctest fixture. Here a failure is no skip.
  CI=true bash "$root/tests/web/run.sh" npm
fi
