// The site kept for visits without a network. scripts/build-web.sh writes the version (a hash of
// the site's files) and the list of files; a new build is a new sw.js, which the browser installs
// beside the old one: it copies the new files into a cache of its own and, once it takes over,
// deletes the old caches. The page always gets one build's files, never a mixture.
'use strict';

const kVersion = '@VERSION@';
const kFiles = ['./', /* @FILES@ */];
// The page asks for viewer.wasm by an address with a hash of its bytes (index.html); so does this
// worker, and the browser has its answer at hand.
const kProgramHash = '@PROGRAM_HASH@';
const kCache = 'lystran-' + kVersion;

self.addEventListener('install', (event) => {
  // Where the browser can take the answers without starting this worker, it does (its static
  // routes, in Chromium): the program from the network, so from the browser's HTTP cache, which
  // keeps the code compiled from it (nothing compiled is kept for an answer of this worker's;
  // without a network loading.js takes the program from this cache itself). The site's other
  // files, and the page without settings in its address, from this cache; the rest as below.
  if (event.addRoutes && typeof URLPattern === 'function') {
    const scope = new URL(self.registration.scope).pathname;
    event.addRoutes([
      { condition: { urlPattern: new URLPattern({ pathname: scope + 'viewer.wasm' }) }, source: 'network' },
      { condition: { urlPattern: new URLPattern({ pathname: scope + '*', search: '' }), requestMethod: 'GET' },
        source: { cacheName: kCache } },
    ]).catch((e) => console.warn('offline copy: without static routes (' + e.message + ')'));
  }
  // File by file: one that does not come (a site without its document) leaves the others cached.
  // The page fetched them all just before, so revalidating costs little.
  const hashed = (name) => name === 'viewer.wasm' && /^[0-9a-f]+$/.test(kProgramHash);
  event.waitUntil(caches.open(kCache).then((cache) => Promise.all(kFiles.map((name) =>
    fetch(hashed(name) ? name + '?' + kProgramHash : name, { cache: hashed(name) ? 'default' : 'no-cache' }).then((response) => {
      if (response.ok) return cache.put(name, response);
      return undefined;
    }, () => undefined)))).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names
    .filter((name) => name.startsWith('lystran-') && name !== kCache)
    .map((name) => caches.delete(name)))).then(() => self.clients.claim()));
});

// The site's files from the cache (the address's settings, ?frames= and the like, do not make
// another page), anything else, or a file not cached yet, from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(kCache).then((cache) => cache.match(request, { ignoreSearch: true })
    .then((cached) => cached || fetch(request).then((response) => {
      if (response.ok && response.type === 'basic' && kFiles.includes(fileOf(request.url))) {
        cache.put(request, response.clone());
      }
      return response;
    }))));
});

function fileOf(url) {
  const path = new URL(url).pathname;
  const scope = new URL(self.registration.scope).pathname;
  const name = path.startsWith(scope) ? path.slice(scope.length) : path;
  return name === '' ? './' : name;
}
