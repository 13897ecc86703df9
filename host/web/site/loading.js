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

  // One file: { name, bytes } or { name, error: { kind: 'status' | 'quiet' | 'network', text } }.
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
      const response = await (early ? early.response : fetch(name, { cache: 'no-cache', signal: abort.signal }));
      if (!response.ok) {
        return { name, error: { kind: 'status', text: 'the server answered ' + response.status + ' ' + response.statusText } };
      }
      wait();
      // A length for the bytes as they come only when they come as they are stored.
      const encoded = (response.headers.get('Content-Encoding') || 'identity') !== 'identity';
      const total = encoded ? 0 : Number(response.headers.get('Content-Length')) || 0;
      onBytes(total, 0);
      if (!response.body || !response.body.getReader) {
        const bytes = new Uint8Array(await response.arrayBuffer());
        onBytes(total, bytes.length);
        return { name, bytes };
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
      return { name, bytes };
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
  // result, and abort() to give up on the rest.
  function fetchAll(names, progress, label) {
    const sizes = names.map(() => ({ total: 0, received: 0 }));
    const giveUp = new AbortController();
    const show = () => {
      let total = 0, received = 0, known = true;
      for (const s of sizes) {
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
    const files = {};
    names.forEach((name, i) => {
      files[name] = fetchFile(name, (total, received) => {
        sizes[i].total = total || sizes[i].total;
        sizes[i].received = received;
        show();
      }, giveUp.signal);
    });
    return { files, abort: () => giveUp.abort() };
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

  window.LystranLoading = { fetchAll, problem, damaged, runScript, running: () => running, what, quietMs: kQuietMs };
})();
