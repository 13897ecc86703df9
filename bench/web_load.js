// Where a warm-cache navigation's time goes, in headless Chromium: after a first visit of a few
// seconds (it fills the HTTP cache and installs the service worker), N navigations, each with the
// navigation's and every file's timing (Resource Timing: start, the service worker's start, the
// request, the first and the last byte, bytes over the wire), the page's own times (the end of
// parsing, DOMContentLoaded, the program's start, its first frame) and any marks a page under
// study leaves in window.loadMarks (name -> performance.now()), the medians over the N;
// optionally a DevTools trace of the last one. With --ab, two sites in turn instead, each in a
// browser of its own, and their first frames side by side.
//
// usage: node bench/web_load.js --site SITE [--runs N] [--trace FILE.json] [--first FILE.json]
//                               [--stay MS] [--ab OTHER_SITE] [--cold] [--no-worker]
//   --first: a trace of the first visit; --stay: its length (4000 ms)
//   --ab:    SITE and OTHER_SITE in turn, N rounds (the order changes every round)
//   --cold:  the cache off and the service worker bypassed (a first visit)
//   --no-worker: every visit bypasses the service worker (the HTTP cache alone)
'use strict';
const h = require('../tests/web/harness');

const s = h.settings();
const runs = Number(s.runs || 7);
const cold = process.argv.includes('--cold');
const noWorker = process.argv.includes('--no-worker');
const stay = Number(s.stay || 4000);
const kColumns = ['start', 'worker', 'request', 'first', 'end', 'wire'];

function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
}
const col = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-').padStart(7);

async function openSite(site) {
  const server = await h.serve(site);
  const browser = await h.launch(h.requirements(site));
  const visit = async (trace, linger) => {
    const page = await browser.newPage();
    if (cold || noWorker) await page.setBypassServiceWorker(true);
    if (cold) await page.setCacheEnabled(false);
    if (trace) {
      await page.tracing.start({ path: trace, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline',
        'v8', 'v8.wasm', 'disabled-by-default-v8.wasm.detailed', 'loading', 'blink', 'ServiceWorker', 'v8.execute',
        'disabled-by-default-v8.compile'] });
    }
    await page.goto(server.url);
    await page.waitForFunction(() => window.lystran && window.lystran.firstGraphicsFrameMs !== null, { timeout: 20000, polling: 100 });
    if (trace) await page.tracing.stop();
    const got = await page.evaluate(() => {
      const entry = (e) => ({ start: e.startTime, worker: e.workerStart, request: e.requestStart, first: e.responseStart,
        end: e.responseEnd, wire: e.transferSize });
      const files = {};
      for (const e of performance.getEntriesByType('resource')) files[e.name.replace(/^.*\//, '')] = entry(e);
      const n = performance.getEntriesByType('navigation')[0];
      files['(page)'] = entry(n);
      return { files, interactive: n.domInteractive, loaded: n.domContentLoadedEventEnd, started: window.lystran.startedMs,
        frame: window.lystran.firstGraphicsFrameMs, marks: window.loadMarks || {} };
    });
    if (linger) await new Promise((r) => setTimeout(r, linger));
    await page.close();
    return got;
  };
  if (!cold) await visit(s.first, stay);
  return { visit, close: async () => { await browser.close(); await server.close(); } };
}

(async () => {
  if (s.ab) {
    const sites = [s.site, s.ab];
    const opened = [];
    try {
      for (const site of sites) opened.push(await openSite(site));
      const frames = sites.map(() => []);
      for (let i = 0; i < runs; ++i) {
        for (const k of i % 2 ? [1, 0] : [0, 1]) frames[k].push((await opened[k].visit(null, 0)).frame);
      }
      sites.forEach((site, k) => console.log(site + ': first frame median ' + col(median(frames[k])) + ' ms, fastest ' +
        col(Math.min(...frames[k])) + ' (' + frames[k].map((f) => f.toFixed(0)).join(' ') + ')'));
    } finally {
      for (const o of opened) await o.close();
    }
    return;
  }
  const site = await openSite(s.site);
  try {
    const all = [];
    for (let i = 0; i < runs; ++i) all.push(await site.visit(i === runs - 1 ? s.trace : null, 0));
    console.log('file'.padEnd(26) + kColumns.map((c) => c.padStart(7)).join(''));
    for (const name of Object.keys(all[0].files)) {
      const m = (k) => median(all.map((r) => r.files[name] && r.files[name][k]));
      console.log(name.slice(0, 25).padEnd(26) + kColumns.map((k) => col(m(k))).join(''));
    }
    for (const k of Object.keys(all[0].marks)) console.log('  mark ' + k.padEnd(20) + col(median(all.map((r) => r.marks[k]))));
    const m = (k) => median(all.map((r) => r[k]));
    console.log('end of parsing ' + col(m('interactive')) + ', DOMContentLoaded end ' + col(m('loaded')) + ', program started ' +
      col(m('started')) + ', first frame ' + col(m('frame')) + ' ms (medians of ' + runs + '; first frames ' +
      all.map((r) => r.frame.toFixed(0)).join(' ') + ')');
  } finally {
    await site.close();
  }
})().catch((e) => { console.error('web load: ' + (e.stack || e)); process.exitCode = 1; });
