// Where a warm-cache navigation's time goes, in headless Chromium: after a first visit of a few
// seconds (it fills the HTTP cache and installs the service worker), N navigations, each with the
// navigation's and every file's timing (Resource Timing: start, the service worker's start,
// the first and the last byte, bytes over the wire) and the page's own marks (the program's
// start, its first frame), the medians over the N; optionally a DevTools trace of the last one.
//
// usage: node bench/web_load.js --site SITE [--runs N] [--trace FILE.json] [--first FILE.json] [--stay MS]
//                               [--cold] [--no-worker]
//   --first: a trace of the first visit; --stay: its length (4000 ms)
//   --cold: the cache off and the service worker bypassed (a first visit)
//   --no-worker: every visit bypasses the service worker (the HTTP cache alone)
'use strict';
const fs = require('node:fs');
const h = require('../tests/web/harness');

const s = h.settings();
const runs = Number(s.runs || 7);
const cold = process.argv.includes('--cold');
const noWorker = process.argv.includes('--no-worker');
const stay = Number(s.stay || 4000);

function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
}

(async () => {
  const needs = h.requirements(s.site);
  const server = await h.serve(s.site);
  const browser = await h.launch(needs);
  try {
    const visit = async (trace, stay) => {
      const page = await browser.newPage();
      if (cold || noWorker) await page.setBypassServiceWorker(true);
      if (cold) {
        await page.setCacheEnabled(false);
      }
      if (trace) {
        await page.tracing.start({ path: trace, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline',
          'v8', 'v8.wasm', 'disabled-by-default-v8.wasm.detailed', 'loading', 'netlog', 'blink', 'ServiceWorker',
          'v8.execute', 'disabled-by-default-v8.compile'] });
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
        files['(page)'] = Object.assign(entry(n), { interactive: n.domInteractive, loaded: n.domContentLoadedEventEnd });
        return { files, started: window.lystran.startedMs, frame: window.lystran.firstGraphicsFrameMs };
      });
      if (stay) await new Promise((r) => setTimeout(r, stay));
      await page.close();
      return got;
    };
    if (!cold) await visit(s.first, stay);
    const all = [];
    for (let i = 0; i < runs; ++i) all.push(await visit(i === runs - 1 ? s.trace : null, 0));
    const names = Object.keys(all[0].files);
    const col = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-').padStart(7);
    console.log('file'.padEnd(26) + ['start', 'worker', 'request', 'first', 'end', 'wire'].map((c) => c.padStart(7)).join(''));
    for (const name of names) {
      const m = (k) => median(all.map((r) => r.files[name] && r.files[name][k]));
      console.log(name.slice(0, 25).padEnd(26) + ['start', 'worker', 'request', 'first', 'end', 'wire'].map((k) => col(m(k))).join(''));
    }
    const page = (k) => median(all.map((r) => r.files['(page)'][k]));
    console.log('DOM interactive ' + col(page('interactive')) + ', DOMContentLoaded end ' + col(page('loaded')) +
      ', program started ' + col(median(all.map((r) => r.started))) + ', first frame ' + col(median(all.map((r) => r.frame))) +
      ' ms (medians of ' + runs + '; first frames ' + all.map((r) => r.frame.toFixed(0)).join(' ') + ')');
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { console.error('web load: ' + (e.stack || e)); process.exitCode = 1; });
