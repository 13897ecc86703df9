// The page's first frame on a warm cache beside its floor (bench/web_floor_first/floor.html), in
// headless Chromium, each measured as bench/web_bench.js measures the page: a new tab a visit,
// page.goto, window.lystran.firstGraphicsFrameMs, seven visits after one that fills the cache. The
// site is served from a copy of it with the floor pages beside index.html (the same origin, the
// same service worker, the same cached viewer.wasm), by the tests' own server. Kinds:
//   page   the site's index.html
//   shell  the site's index.html and style sheet without its scripts: the loading line at first,
//          then, once parsed, the canvas shown in its place and laid out as page.js lays it out,
//          and the picture drawn (the page without the program)
//   draw, raf, wasm  the floor pages (floor.html says what each does)
//   other  with --other SITE2: that site's index.html, served as SITE is by a server of its own
//          (another origin, its own service worker and cache), for a page before and after
// Round after round, the kinds in turn (the order changes every round): each kind's median and
// slowest of its seven, and at the end the medians of every round's, with the times the pages
// noted on the way (median over all visits).
// usage: node bench/web_first.js --site SITE [--rounds N] [--kinds page,shell,draw,raf,wasm] [--other SITE2]
//                                [--warm N] [--stay MS] [--trace KIND:FILE.json]
//   --warm, --stay: N first visits of MS each (1 of 4000 ms, as web_bench). Chromium writes the
//           compiled program a while after it was optimised, and a visit of four seconds does not
//           always leave it written, on a busy machine seldom; "started to frame" shows it, about
//           twice as long without. 15000 left it written in every run tried.
//   --trace: a DevTools trace of KIND's last visit
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('../tests/web/harness');

const s = h.settings();
const rounds = Number(s.rounds || 5);
const kinds = (s.kinds || 'page,shell,draw,raf,wasm' + (s.other ? ',other' : '')).split(',');
const kVisits = 7;
const warm = Number(s.warm || 1);
const stay = Number(s.stay || 4000);
const [traceKind, traceFile] = s.trace ? [s.trace.slice(0, s.trace.indexOf(':')), s.trace.slice(s.trace.indexOf(':') + 1)] : [];

function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
}
const col = (v, n = 7) => (Number.isFinite(v) ? v.toFixed(1) : '-').padStart(n);

// The page without its scripts: what page.js's start() does to the page before the first frame
// (the loading line hidden, the canvas shown and sized from the stage), then the picture.
const kShellScript = `<script>
'use strict';
(function () {
  window.lystran = { state: 'running', firstGraphicsFrameMs: null };
  const canvas = document.getElementById('screen');
  document.getElementById('loading').hidden = true;
  canvas.hidden = false;
  const stage = document.getElementById('stage');
  const scale = Math.max(1, Math.floor(Math.min(stage.clientWidth / 640, stage.clientHeight / 480)));
  canvas.style.width = 640 * scale + 'px';
  canvas.style.height = 480 * scale + 'px';
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const image = new ImageData(640, 480);
  for (let i = 0; i < image.data.length; i += 4) { image.data[i + 2] = 170; image.data[i + 3] = 255; }
  context.putImageData(image, 0, 0);
  lystran.firstGraphicsFrameMs = performance.now();
})();
</script>
`;

function prepare(site) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lystran-first-'));
  fs.cpSync(site, dir, { recursive: true, preserveTimestamps: true });
  const index = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  const hash = (index.match(/programHash\s*=\s*["']([0-9a-f]+)["']/) || [])[1];
  if (!hash) throw new Error(site + '/index.html names no hash of viewer.wasm');
  const floor = fs.readFileSync(path.join(__dirname, 'web_floor_first', 'floor.html'), 'utf8').replace(/@PROGRAM_HASH@/g, hash);
  for (const kind of ['draw', 'raf', 'wasm']) fs.writeFileSync(path.join(dir, 'floor-' + kind + '.html'), floor);
  const scripts = /<script\b[^>]*\bsrc=[^>]*><\/script>\s*/g;
  if (!scripts.test(index)) throw new Error(site + '/index.html has no scripts to leave out');
  fs.writeFileSync(path.join(dir, 'floor-shell.html'), index.replace(scripts, '').replace('</body>', kShellScript + '</body>'));
  return dir;
}

const kAddress = { page: '', shell: 'floor-shell.html', draw: 'floor-draw.html', raf: 'floor-raf.html', wasm: 'floor-wasm.html',
  other: '' };

(async () => {
  for (const k of kinds) if (!(k in kAddress)) throw new Error('no kind ' + k + ' (' + Object.keys(kAddress).join(', ') + ')');
  const dir = prepare(s.site);
  const server = await h.serve(dir);
  const other = s.other ? await h.serve(path.resolve(s.other)) : null;
  if (kinds.includes('other') && !other) throw new Error('the kind other needs --other SITE2');
  const browser = await h.launch(h.requirements(s.site));
  const visit = async (kind, { stay = 0, trace = null } = {}) => {
    const page = await browser.newPage();
    if (trace) {
      await page.tracing.start({ path: trace, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline',
        'disabled-by-default-devtools.timeline.stack', 'v8', 'v8.wasm', 'loading', 'blink', 'ServiceWorker', 'v8.execute',
        'disabled-by-default-v8.compile'] });
    }
    await page.goto((kind === 'other' ? other : server).url + kAddress[kind]);
    await page.waitForFunction(() => window.lystran && window.lystran.firstGraphicsFrameMs !== null, { timeout: 20000, polling: 100 });
    if (trace) await page.tracing.stop();
    const got = await page.evaluate(() => {
      const n = performance.getEntriesByType('navigation')[0];
      return Object.assign({ frame: window.lystran.firstGraphicsFrameMs, response: n.responseStart, parsed: n.domInteractive,
        loaded: n.domContentLoadedEventEnd, started: window.lystran.startedMs, worker: n.workerStart }, window.loadMarks || {});
    });
    if (got.worker > 0 && kind !== 'page' && kind !== 'other') console.warn(kind + ': the service worker was started for the page');
    if (stay) await new Promise((r) => setTimeout(r, stay));
    await page.close();
    return got;
  };
  try {
    // The page's first visit fills the cache and leaves the compiled program there (web_bench's
    // four seconds), then each floor page once.
    for (let i = 0; i < warm; ++i) {
      await visit('page', { stay });
      if (other) await visit('other', { stay });
    }
    for (const k of kinds) if (k !== 'page' && k !== 'other') await visit(k, { stay: 500 });
    const all = Object.fromEntries(kinds.map((k) => [k, []]));
    const perRound = Object.fromEntries(kinds.map((k) => [k, []]));
    for (let r = 0; r < rounds; ++r) {
      const order = kinds.map((_, i) => kinds[(i + r) % kinds.length]);
      const line = [];
      for (const k of order) {
        const got = [];
        for (let i = 0; i < kVisits; ++i) {
          const last = r === rounds - 1 && i === kVisits - 1;
          got.push(await visit(k, { trace: last && k === traceKind ? traceFile : null }));
        }
        all[k].push(...got);
        const frames = got.map((g) => g.frame);
        perRound[k].push(median(frames));
        line.push(k + ' ' + col(median(frames), 0) + ' / ' + col(Math.max(...frames), 0));
      }
      console.log('round ' + (r + 1) + ' (median / slowest of ' + kVisits + ', ms): ' + line.join(', ') +
        '; load average ' + os.loadavg().map((l) => l.toFixed(1)).join(' '));
    }
    console.log('\n' + 'kind'.padEnd(7) + 'first frame: median of rounds, their range; slowest visit | medians of all visits: ' +
      'response, end of parsing, DOMContentLoaded end, program started, marks');
    for (const k of kinds) {
      const m = (key) => median(all[k].map((g) => g[key]));
      const marks = Object.keys(all[k][0]).filter((key) => !['frame', 'response', 'parsed', 'loaded', 'started', 'worker'].includes(key));
      console.log(k.padEnd(7) + col(median(perRound[k])) + ' (' + col(Math.min(...perRound[k]), 0) + ' to ' +
        col(Math.max(...perRound[k]), 0) + ');' + col(Math.max(...all[k].map((g) => g.frame))) + ' |' +
        ['response', 'parsed', 'loaded', 'started'].map((key) => col(m(key))).join('') +
        (k === 'page' || k === 'other' ? '  started to frame ' + col(median(all[k].map((g) => g.frame - g.started)), 0) : '') +
        marks.map((key) => '  ' + key + ' ' + col(m(key), 0)).join(''));
    }
  } finally {
    await browser.close();
    await server.close();
    if (other) await other.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => { console.error('web first: ' + (e.stack || e)); process.exitCode = 1; });
