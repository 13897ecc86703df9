// The web page's figures, in headless Chromium (driven as the browser tests drive it):
//   - the site's size: the page (index.html, its scripts, sw.js, the manifest) and the program
//     (viewer.js, viewer.wasm), raw and gzip -9;
//   - navigation start to the first mode-12h frame on the canvas (performance.now() at its first
//     putImageData), served from 127.0.0.1, with the cache off;
//   - virtual-clock throughput in frames a second, against lystran-record --trace on the same
//     script, for a whole run and beyond its first 2000 frames;
//   - on a slow line (50 KB/s, 40 ms each way, the cache off): how long until the page first says
//     it is loading (its first paint), until it shows how many bytes have come, and until the
//     first frame;
//   - the renderer process's CPU, and the page's main-thread task time (the DevTools protocol's
//     TaskDuration), over LYSTRAN_RT_SECONDS (default 10) idle in the key loop;
//   - real-time pacing over a speed-2 page turn: mean and 99th percentile
//     of the frame interval (the trace's t_ns), and whether any frame of the turn was skipped or
//     shown twice (its display starts against the recorder's).
// usage: node bench/web_bench.js --site SITE --recorder lystran-record --document nolt.txt [-o TABLE.md]
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('../tests/web/harness');

const kFramePeriodMs = 800 * 525 / 25.175e6 * 1000;  // 16.6832 ms
// A page turn every 200 frames, forward and back, at all four speeds, with colour sweeps; never Esc.
const kScript = (() => {
  const groups = [];
  for (let i = 0; i < 150; ++i) {
    const f = 60 + 200 * i;
    groups.push(f + ':' + (i % 4 === 3 ? 'kp+' : i % 8 === 7 ? 'kp-' : i % 10 < 6 ? 'down/2' : 'up/2'));
    if (i % 5 === 0) groups.push((f + 100) + ':' + 'rgb'[i % 3] + '/20');
  }
  return groups.join(' ');
})();
const kShortFrames = 2000, kFrames = 30000;

const args = process.argv.slice(2);
const outIndex = args.indexOf('-o');
const tableFile = outIndex >= 0 ? args.splice(outIndex, 2)[1] : null;
process.argv = process.argv.slice(0, 2).concat(args);
const s = h.settings();
const seconds = Number(process.env.LYSTRAN_RT_SECONDS || 10);

const rows = [];
function row(figure, value, goal, met) {
  rows.push([figure, value, goal, met === undefined ? '' : met ? 'yes' : '**no**']);
}

function gzipSize(file) {
  return childProcess.execFileSync('gzip', ['-9c', file]).length;
}

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// CPU seconds of the browser's renderer processes (utime + stime from /proc).
function rendererCpu(browserPid) {
  const tick = Number(childProcess.execFileSync('getconf', ['CLK_TCK']).toString().trim());
  let total = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const cmdline = fs.readFileSync('/proc/' + pid + '/cmdline', 'utf8');
      if (!cmdline.includes('--type=renderer')) continue;
      const stat = fs.readFileSync('/proc/' + pid + '/stat', 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) !== browserPid && !isDescendant(Number(pid), browserPid)) continue;
      total += (Number(fields[11]) + Number(fields[12])) / tick;
    } catch (e) { /* gone */ }
  }
  return total;
}

function isDescendant(pid, ancestor) {
  for (let p = pid, depth = 0; p > 1 && depth < 10; ++depth) {
    if (p === ancestor) return true;
    const stat = fs.readFileSync('/proc/' + p + '/stat', 'utf8');
    p = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  }
  return false;
}

(async () => {
  const needs = h.requirements(s.site);

  // Size.
  const files = ['index.html', 'layout.js', 'controls.js', 'loading.js', 'page.js', 'sw.js', 'manifest.webmanifest',
    'viewer.js', 'viewer.wasm'].map((f) => path.join(s.site, f));
  const raw = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  const gz = files.reduce((n, f) => n + gzipSize(f), 0);
  const each = files.map((f) => path.basename(f) + ' ' + (fs.statSync(f).size / 1024).toFixed(1)).join(', ');
  row('site size, raw (' + each + ' KB)', (raw / 1024).toFixed(1) + ' KB', '<= 300 KB', raw <= 300 * 1024);
  row('site size, gzip -9', (gz / 1024).toFixed(1) + ' KB', '<= 100 KB', gz <= 100 * 1024);

  const server = await h.serve(s.site);
  const browser = await h.launch(needs);
  // Every figure is of a first visit: the copy the service worker keeps stays out of it.
  const newPage = async () => {
    const page = await browser.newPage();
    await page.setBypassServiceWorker(true);
    return page;
  };
  try {
    // First mode-12h frame.
    const firsts = [];
    for (let i = 0; i < 7; ++i) {
      const page = await newPage();
      await page.setCacheEnabled(false);
      await page.goto(server.url);
      await page.waitForFunction(() => window.lystran.firstGraphicsFrameMs !== null, { timeout: 20000, polling: 10 });
      firsts.push(await page.evaluate(() => window.lystran.firstGraphicsFrameMs));
      await page.close();
    }
    row('navigation start to the first mode-12h frame on the canvas (median of 7; slowest)',
        median(firsts).toFixed(1) + ' ms; ' + Math.max(...firsts).toFixed(1) + ' ms', '<= 150 ms', median(firsts) <= 150);

    // A slow line: the page says how far it has come long before it can show anything.
    {
      const kRate = 50 * 1024;
      const page = await newPage();
      await page.setCacheEnabled(false);
      await page.emulateNetworkConditions({ download: kRate, upload: kRate, latency: 40 });
      await page.evaluateOnNewDocument(() => {
        window.progressShownMs = null;
        document.addEventListener('DOMContentLoaded', () => {
          const label = document.getElementById('loading-text');
          new MutationObserver(() => {
            if (window.progressShownMs === null && / KB of /.test(label.textContent)) window.progressShownMs = performance.now();
          }).observe(label, { childList: true, characterData: true, subtree: true });
        });
      });
      await page.goto(server.url);
      await page.waitForFunction(() => window.lystran.firstGraphicsFrameMs !== null, { timeout: 120000, polling: 50 });
      const slow = await page.evaluate(() => ({ progress: window.progressShownMs, frame: window.lystran.firstGraphicsFrameMs,
        said: (performance.getEntriesByName('first-contentful-paint')[0] || { startTime: NaN }).startTime,
        bytes: performance.getEntriesByType('resource').concat(performance.getEntriesByType('navigation'))
          .reduce((n, e) => n + (e.encodedBodySize || 0), 0) }));
      await page.close();
      const lineSeconds = slow.bytes / kRate;
      row('50 KB/s line: navigation start to "Loading" on screen; to the bytes on the progress bar; to the first frame (' +
          (slow.bytes / 1024).toFixed(0) + ' KB, ' + lineSeconds.toFixed(1) + ' s of line)',
          (slow.said / 1000).toFixed(2) + ' s; ' + (slow.progress / 1000).toFixed(2) + ' s; ' + (slow.frame / 1000).toFixed(2) + ' s',
          '<= 1 s; <= 2 s; <= line time + 1 s',
          slow.said <= 1000 && slow.progress <= 2000 && slow.frame <= (lineSeconds + 1) * 1000);
    }

    // Virtual-clock throughput against the recorder, for a whole run (start-up included: the
    // page compiles its code on every load) and for the frames beyond a first 2000 (the
    // difference of a long and a short run of the same script).
    const timeRuns = async (frames) => {
      const web = [], native = [];
      for (let i = 0; i < 3; ++i) {
        const { page } = await h.openAndFinish(browser, server.url + '?frames=' + frames + '&keys=' + encodeURIComponent(kScript), 120000,
          newPage);
        const run = await page.evaluate(() => ({ frames: window.lystran.frames, ms: window.lystran.endedMs - window.lystran.startedMs }));
        if (run.frames !== frames) throw new Error('the page ran ' + run.frames + ' frames of ' + frames);
        web.push(run.ms);
        await page.close();
        const start = process.hrtime.bigint();
        h.record(s.recorder, s.document, ['--keys', kScript, '--frames', String(frames)]).remove();
        native.push(Number(process.hrtime.bigint() - start) / 1e6);
      }
      return { web: median(web), native: median(native) };
    };
    const short = await timeRuns(kShortFrames);
    const long = await timeRuns(kFrames);
    const fps = (frames, ms) => frames / (ms / 1000);
    const whole = fps(kFrames, long.web) / fps(kFrames, long.native);
    const beyondWeb = fps(kFrames - kShortFrames, long.web - short.web);
    const beyondNative = fps(kFrames - kShortFrames, long.native - short.native);
    row('virtual clock, frames a second, page / lystran-record --trace, whole run of ' + kFrames + ' frames (' +
        (long.web).toFixed(0) + ' ms / ' + long.native.toFixed(0) + ' ms, median of 3)',
        fps(kFrames, long.web).toFixed(0) + ' / ' + fps(kFrames, long.native).toFixed(0) + ' = ' + whole.toFixed(2), '>= 0.5', whole >= 0.5);
    row('virtual clock, frames a second beyond the first ' + kShortFrames + ' (start-up left out)',
        beyondWeb.toFixed(0) + ' / ' + beyondNative.toFixed(0) + ' = ' + (beyondWeb / beyondNative).toFixed(2), '>= 0.5',
        beyondWeb / beyondNative >= 0.5);

    // Idle CPU and pacing, on the real clock.
    const page = await newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => window.lystran.firstGraphicsFrameMs !== null, { timeout: 20000 });
    await new Promise((r) => setTimeout(r, 2000));
    const pid = browser.process().pid;
    const cpuBefore = rendererCpu(pid);
    const tasksBefore = (await page.metrics()).TaskDuration;
    const framesBefore = await page.evaluate(() => window.lystran.frames);
    const wallBefore = process.hrtime.bigint();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const wall = Number(process.hrtime.bigint() - wallBefore) / 1e9;
    const cpu = (rendererCpu(pid) - cpuBefore) / wall;
    const tasks = ((await page.metrics()).TaskDuration - tasksBefore) / wall;
    const idleFrames = (await page.evaluate(() => window.lystran.frames)) - framesBefore;
    row('renderer CPU idle in the key loop (' + seconds + ' s, /proc)', (cpu * 100).toFixed(2) + ' % of a core', '<= 2 %', cpu <= 0.02);
    row('main-thread task time idle in the key loop (' + seconds + ' s, TaskDuration; ' + idleFrames + ' frames counted meanwhile)',
        (tasks * 100).toFixed(3) + ' % of a core', '<= 0.3 %', tasks <= 0.003);

    const settled = await page.evaluate(() => window.lystran.trace.length);
    await page.keyboard.down('ArrowDown');
    await new Promise((r) => setTimeout(r, 30));
    await page.keyboard.up('ArrowDown');
    await page.waitForFunction((n) => window.lystran.trace.length >= n + 240, { timeout: 20000 }, settled);
    const records = (await page.evaluate(() => window.lystran.trace)).slice(settled).map((l) => JSON.parse(l));
    const moving = records.findIndex((r, i) => i > 0 && r.start !== records[i - 1].start);
    let end = moving;
    while (end + 1 < records.length && records[end + 1].start !== records[end].start) ++end;
    // Idle, the page sleeps until a key comes and hands the frames that could not differ to the
    // trace in one go; pacing is measured where the picture moves.
    const span = records.slice(moving - 1, end + 1);
    const intervals = span.slice(1).map((r, i) => (r.t_ns - span[i].t_ns) / 1e6);
    const mean = (span[span.length - 1].t_ns - span[0].t_ns) / 1e6 / (span.length - 1);
    const p99 = intervals.slice().sort((a, b) => a - b)[Math.floor(intervals.length * 0.99)];
    const off = Math.abs(mean - kFramePeriodMs) / kFramePeriodMs;
    row('frame interval over a speed-2 turn (' + intervals.length + ' intervals): mean; 99th percentile',
        mean.toFixed(4) + ' ms (' + (off * 100).toFixed(3) + ' % off 16.6832); ' + p99.toFixed(2) + ' ms',
        'mean within 0.1 %', off <= 0.001);

    const expected = h.record(s.recorder, s.document, ['--keys', '60:down/2', '--frames', '300']);
    const recorded = expected.trace.map((l) => JSON.parse(l));
    expected.remove();
    const recordedTurn = recorded.filter((r, i) => i > 0 && r.start !== recorded[i - 1].start).map((r) => r.start);
    const shownTurn = records.slice(moving, end + 1).map((r) => r.start);
    const same = JSON.stringify(shownTurn) === JSON.stringify(recordedTurn);
    row('frames of the speed-2 turn skipped or shown twice (display starts against the recorder\'s)',
        same ? 'none (' + shownTurn.length + ' moving frames)' : shownTurn.length + ' moving frames, recorder ' + recordedTurn.length,
        'none', same);
    await page.close();
  } finally {
    await browser.close();
    server.close();
  }

  const table = ['| Web page | Measured | Goal | Met |', '|---|---|---|---|',
    ...rows.map((r) => '| ' + r.join(' | ') + ' |')].join('\n');
  console.log(table);
  if (tableFile) fs.writeFileSync(tableFile, table + '\n');
})().catch((e) => { console.error('web bench: ' + (e.stack || e)); process.exitCode = 1; });
