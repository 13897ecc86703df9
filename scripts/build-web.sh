#!/usr/bin/env bash
# Builds the viewer for a web browser and writes a static site to build-web/site/: index.html and
# its scripts, viewer.js, viewer.wasm, nolt.txt, the console font and its licence, the web app
# manifest with the icons, the service worker that keeps the site for visits without a network
# (sw.js, versioned by a hash of the other files), and the README the page links to; the scripts
# minified. Any static web server can serve the folder (scripts/serve-web.sh does).
# LYSTRAN_WEB_BUILD_DIR moves build-web/; LYSTRAN_DOCUMENT builds for another document, as the
# native build's option of that name does; LYSTRAN_SOURCE_URL makes the page's source link point
# there (a repository) instead of the README in the site; LYSTRAN_WEB_MINIFY=0 leaves the scripts
# as written.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${LYSTRAN_WEB_BUILD_DIR:-$root/build-web}"
jobs="$(( $(nproc) < 8 ? $(nproc) : 8 ))"
font_gz=/usr/share/consolefonts/default8x16.psf.gz
font_licence=/usr/share/doc/console-data/copyright
document="${LYSTRAN_DOCUMENT:-$root/document/nolt.txt}"

if [ -z "${LYSTRAN_NO_INSTALL:-}" ]; then
  bash "$root/scripts/install-deps.sh"
  bash "$root/scripts/install-web-deps.sh" --build
fi
# Emscripten's JavaScript tools need Debian's node modules also under a node that is not Debian's.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

for f in "$font_gz" "$font_licence"; do
  [ -f "$f" ] || { echo "build-web: $f is missing (Debian package console-data)" >&2; exit 1; }
done

# The integrity pair of the document is computed natively, with the program's own reader (or
# taken from a native build's generated folder, LYSTRAN_GENERATED_DIR).
generated="${LYSTRAN_GENERATED_DIR:-}"
if [ -z "$generated" ]; then
  cmake -S "$root" -B "$out/native" -DCMAKE_BUILD_TYPE=Release -DLYSTRAN_BUILD_HOST=OFF \
        -DLYSTRAN_BUILD_TESTS=OFF -DLYSTRAN_DOCUMENT="$document" >/dev/null
  cmake --build "$out/native" --target lystran_document_check -j"$jobs" >/dev/null
  generated="$out/native/generated"
fi

emcmake cmake -S "$root/host/web" -B "$out/wasm" -DCMAKE_BUILD_TYPE=Release \
        -DLYSTRAN_GENERATED_DIR="$generated" >/dev/null
if ! cmake --build "$out/wasm" -j"$jobs"; then
  echo "build-web: the WebAssembly build failed" >&2
  exit 1
fi

site="$out/site"
web="$root/host/web/site"
rm -rf "$site"
mkdir -p "$site/icons"
cp "$web/index.html" "$web/layout.js" "$web/controls.js" "$web/loading.js" "$web/screen.js" "$web/page.js" \
   "$web/manifest.webmanifest" "$out/wasm/viewer.js" "$out/wasm/viewer.wasm" "$site/"
cp "$root"/share/icons/lystran-*.png "$site/icons/"
cp "$root/README.md" "$root/LICENSE" "$site/"
cp "$document" "$site/nolt.txt"
# The font is the system's, not ours: decompressed (the page has no zlib), its licence beside it.
gzip -dc "$font_gz" > "$site/default8x16.psf"
cp "$font_licence" "$site/default8x16.psf.copyright"
# The site's scripts without comments, spaces and long local names (scripts/minify-web.js; the
# sources stay as they are), unless LYSTRAN_WEB_MINIFY=0 asks for them as written.
if [ "${LYSTRAN_WEB_MINIFY:-1}" != 0 ]; then
  if ! (cd "$site" && node "$root/scripts/minify-web.js" layout.js controls.js loading.js screen.js page.js &&
        node "$root/scripts/minify-web.js" --program viewer.js &&
        node "$root/scripts/minify-web.js" --html index.html); then
    echo "build-web: the scripts could not be minified (LYSTRAN_WEB_MINIFY=0 leaves them as written)" >&2
    exit 1
  fi
fi
# The page asks for the program by an address with a hash of its bytes (index.html says why).
program_hash="$(sha256sum "$site/viewer.wasm" | cut -c1-16)"
sed -i "s|@PROGRAM_HASH@|$program_hash|" "$site/index.html"
if [ -n "${LYSTRAN_SOURCE_URL:-}" ]; then
  # Escaped for the attribute, then for sed's replacement.
  url="$(printf '%s' "$LYSTRAN_SOURCE_URL" | sed 's/&/\&amp;/g; s/"/\&quot;/g; s/[|\\&]/\\&/g')"
  sed -i "s|<a id=\"source\" href=\"README.md\">|<a id=\"source\" href=\"$url\">|" "$site/index.html"
fi

# The service worker's version is a hash of every other file of the site, so each build that
# changes any of them replaces the cache of the visitors who come back.
(cd "$site" && find . -type f ! -name sw.js | sed 's|^\./||' | LC_ALL=C sort) > "$out/site-files"
version="$(cd "$site" && xargs -d '\n' sha256sum < "$out/site-files" | sha256sum | cut -c1-16)"
files="$(sed 's/.*/"&",/' "$out/site-files" | tr -d '\n')"
sed -e "s|@VERSION@|$version|" -e "s|/\* @FILES@ \*/|$files|" -e "s|@PROGRAM_HASH@|$program_hash|" "$web/sw.js" > "$site/sw.js"
if [ "${LYSTRAN_WEB_MINIFY:-1}" != 0 ]; then
  # Its version and its list of files stay as written, for whoever looks at what a site keeps.
  node "$root/scripts/minify-web.js" --keep-constants "$site/sw.js" || {
    echo "build-web: sw.js could not be minified" >&2
    exit 1
  }
fi
echo "build-web: site written to $site (version $version)"
