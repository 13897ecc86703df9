// Fetching what the program needs, with a progress bar over their bytes, a deadline on every fetch
// that stops answering, and what went wrong said in a person's words.
'use strict';

(function () {
  // A fetch that has sent nothing (no answer, or no more bytes) for this long has failed.
  const kQuietMs = 8000;

  // What each file is, for the person at the page.
  const kWhat = {
    'viewer.js': 'the program\'s code (viewer.js)',
    'viewer.wasm': 'the program itself (viewer.wasm)',
    'default8x16.psf': 'the character font (default8x16.psf)',
    'nolt.txt': 'the document (nolt.txt)',
  };
  const kRebuild = 'the site is incomplete, and its owner can rebuild it with scripts/build-web.sh';

  function what(name) { return kWhat[name] || name; }

  // Without a network, the copy of the site kept for that (sw.js): its service worker answers
  // the page's requests but for viewer.wasm, which its browser takes from the network (sw.js).
  async function kept(name) {
    if (!window.caches || !navigator.serviceWorker || !navigator.serviceWorker.controller) return null;
    try {
      const copy = await caches.match(name, { ignoreSearch: true });
      return copy && copy.ok ? copy : null;
    } catch (e) {
      return null;
    }
  }

  // One file: { name, bytes, compiled } (compiled: a promise of the module, for WebAssembly, or
  // null) or { name, error: { kind: 'status' | 'quiet' | 'network', text } }.
  // `onBytes(total, received)` reports the size once known (0: unknown) and every chunk.
  async function fetchFile(name, onBytes, signal) {
    // The fetch index.html began, or one of our own.
    const early = window.lystranEarly && window.lystranEarly[name];
    if (early) delete window.lystranEarly[name];
    const abort = early ? early.abort : new AbortController();
    let timer = 0, quiet = false;
    const wait = () => {
      clearTimeout(timer);
      timer = setTimeout(() => { quiet = true; abort.abort(); }, kQuietMs);
    };
    const stop = () => abort.abort();
    signal.addEventListener('abort', stop);
    wait();
    let received = 0;
    try {
      const asked = early ? early.response : fetch(name, { cache: 'no-cache', signal: abort.signal });
      const response = await asked.catch(async (e) => {
        const copy = abort.signal.aborted ? null : await kept(name);
        if (!copy) throw e;
        return copy;
      });
      if (!response.ok) {
        return { name, error: { kind: 'status', text: 'the server answered ' + response.status + ' ' + response.statusText } };
      }
      wait();
      let compiled = null;
      if (/\.wasm$/.test(name) && WebAssembly.compileStreaming && response.body) {
        compiled = WebAssembly.compileStreaming(response.clone());
        compiled.catch(() => {});
      }
      // A length for the bytes as they come only when they come as they are stored.
      const encoded = (response.headers.get('Content-Encoding') || 'identity') !== 'identity';
      const total = encoded ? 0 : Number(response.headers.get('Content-Length')) || 0;
      onBytes(total, 0);
      if (!response.body || !response.body.getReader) {
        const bytes = new Uint8Array(await response.arrayBuffer());
        onBytes(total, bytes.length);
        return { name, bytes, compiled };
      }
      const reader = response.body.getReader();
      const chunks = [];
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        wait();
        chunks.push(value);
        received += value.length;
        onBytes(total, received);
      }
      const bytes = new Uint8Array(received);
      let at = 0;
      for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.length;
      }
      return { name, bytes, compiled };
    } catch (e) {
      if (quiet) {
        const seconds = kQuietMs / 1000;
        return { name, error: { kind: 'quiet', text: received
          ? 'the server sent nothing more for ' + seconds + ' seconds'
          : 'the server has not answered for ' + seconds + ' seconds' } };
      }
      return { name, error: { kind: 'network', text: 'there is no connection to the server (' + (e.message || e) + ')' } };
    } finally {
      clearTimeout(timer);
      signal.removeEventListener('abort', stop);
    }
  }

  // The files at once, the bar showing the bytes of all of them. Returns name -> promise of the
  // result, and abort() to give up on the rest. The files index.html began to fetch are taken
  // over as soon as this script runs (it comes first of the page's scripts), so that the bar
  // shows their bytes while the rest of the page is still on its way; the page's own call then
  // gets those, and any file it names that was not begun is added to the same bar.
  let bar = null;
  function fetchAll(names, progress, label) {
    if (!bar || bar.progress !== progress) bar = newBar(progress, label);
    const files = {};
    for (const name of Object.keys(bar.files)) {
      if (!names.includes(name)) bar.drop(name);  // begun by index.html, not wanted after all
    }
    for (const name of names) files[name] = bar.files[name] || bar.add(name);
    return { files, abort: bar.abort };
  }
  function newBar(progress, label) {
    const sizes = {};
    const files = {};
    const giveUp = new AbortController();
    const show = () => {
      let total = 0, received = 0, known = true;
      for (const s of Object.values(sizes)) {
        known = known && s.total > 0;
        total += Math.max(s.total, s.received);
        received += s.received;
      }
      if (known && total > 0) {
        progress.max = total;
        progress.value = received;
      }
      label.textContent = 'Loading the program and the document: ' + Math.round(received / 1024) + ' KB' +
        (known ? ' of ' + Math.round(total / 1024) + ' KB' : '') + '…';
    };
    const drops = {};
    const add = (name) => {
      const size = sizes[name] = { total: 0, received: 0 };
      const drop = drops[name] = new AbortController();
      giveUp.signal.addEventListener('abort', () => drop.abort());
      files[name] = fetchFile(name, (total, received) => {
        size.total = total || size.total;
        size.received = received;
        if (sizes[name] === size) show();
      }, drop.signal);
      return files[name];
    };
    const drop = (name) => {
      drops[name].abort();
      delete sizes[name];
      delete files[name];
      show();
    };
    return { progress, files, add, drop, abort: () => giveUp.abort() };
  }

  // The program compiled as its bytes come: compiling from the response is the way the browser
  // keeps the compiled code for the next visit (compiled from bytes it starts afresh every time,
  // and the first frame waits for each function's first compilation). `file` is fetchAll's
  // promise for viewer.wasm; the module, or an error in words.
  async function compile(name, file) {
    const got = await file;
    if (got.error) throw new Error(problem(name, got.error));
    if (got.compiled) {
      try {
        return await got.compiled;
      } catch (e) {
        // A server that does not call it application/wasm, or damaged bytes: said below.
      }
    }
    try {
      return await WebAssembly.compile(got.bytes);
    } catch (e) {
      throw new Error(damaged(name, String(e.message || e)));
    }
  }

  // What went wrong with a file, in words: what is missing, why, and what to do.
  function problem(name, error) {
    const start = 'The page could not start: ' + what(name);
    if (error.kind === 'status' && / 404 /.test(error.text + ' ')) {
      return start + ' is missing from this site (' + error.text + '). Try again later; if it stays missing, ' + kRebuild + '.';
    }
    if (error.kind === 'status') {
      return start + ' could not be loaded (' + error.text + '). Try again; if it keeps happening, tell the site\'s owner.';
    }
    return start + ' did not arrive: ' + error.text + '. Check the connection and try again.';
  }
  function damaged(name, reason) {
    return 'The page could not start: ' + what(name) + ' is damaged (' + reason + '). Try again; if it keeps ' +
      'happening, ' + kRebuild + '.';
  }

  // Runs a script from its bytes, at once (an inline script runs as it is added); returns the
  // error it threw while it ran, if any. Errors meanwhile are its own (running() says so).
  let running = false;
  function runScript(bytes) {
    let thrown = null;
    const onError = (event) => { thrown = thrown || String(event.message || event.error || 'an error'); };
    window.addEventListener('error', onError);
    running = true;
    try {
      const script = document.createElement('script');
      script.textContent = new TextDecoder('utf-8').decode(bytes);
      document.head.appendChild(script);
    } finally {
      running = false;
      window.removeEventListener('error', onError);
    }
    return thrown;
  }

  window.LystranLoading = { fetchAll, compile, problem, damaged, runScript, running: () => running, what, quietMs: kQuietMs };

  const early = Object.keys(window.lystranEarly || {});
  const progress = document.getElementById('progress');
  if (early.length && progress) fetchAll(early, progress, document.getElementById('loading-text'));
})();
