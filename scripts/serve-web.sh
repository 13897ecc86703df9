#!/usr/bin/env bash
# Serves the site scripts/build-web.sh wrote on 127.0.0.1 (port 8000, or the first argument).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
site="${LYSTRAN_WEB_BUILD_DIR:-$root/build-web}/site"
port="${1:-8000}"
[ -f "$site/index.html" ] || { echo "serve-web: no site in $site; run scripts/build-web.sh first" >&2; exit 1; }
echo "Serving $site at http://127.0.0.1:$port/ (Ctrl+C stops)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
