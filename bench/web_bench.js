// The web page's figures, in headless Chromium (driven as the browser tests drive it):
//   - the site's size: the page (index.html, its scripts, sw.js, the manifest) and the program
//     (viewer.js, viewer.wasm), raw and gzip -9;
//   - navigation start to the first mode-12h frame on the canvas (performance.now() as the page
//     hands it to its screen), served from 127.0.0.1: on a warm cache (the site loaded once
//     before, its service worker in place; what a returning reader gets) and a first visit with
//     the cache off;
//   - on a slow line (50 KB/s, 40 ms each way, the cache off): how long until the page first says
//     it is loading (its first paint), until it shows how many bytes have come, and until the
//     first frame;
//   - virtual-clock throughput in frames a second, against lystran-record --trace on the same
//     script, for a whole run and beyond its first 2000 frames, each run in a browser of its own
//     (nothing compiled or cached from the run before);
//   - idle in the key loop for LYSTRAN_RT_SECONDS (default 10): the renderer's CPU (/proc) and
//     the page's own main-thread work (the DevTools protocol's TaskDuration);
//   - real-time pacing over a speed-2 page turn: mean and 99th percentile of the frame interval
//     (the trace's t_ns), the longest interval, and whether any frame of the turn was skipped or
//     shown twice (its display starts against the recorder's);
//   - turning pages with cursor down held for LYSTRAN_RT_SECONDS: the CPU of the renderer, the
//     GPU process and all of the browser's processes (/proc), the page's main thread, the bytes a
//     frame handed to the canvas, and the mean frame interval over every whole turn;
//   - the floor: bench/web_floor, a page that draws as many rows a frame and nothing else, one
//     that draws a single row, and one that draws as many rows off the DOM (as the page did
//     before it drew desynchronized), measured the same way.
// usage: node bench/web_bench.js --site SITE --recorder lystran-record --document nolt.txt [-o TABLE.md] [--loading]
// (--loading: the size and the loading figures only, the first three items above)
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('../tests/web/harness');
const cpu = require('./web_cpu');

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
const loadingOnly = args.includes('--loading');
if (loadingOnly) args.splice(args.indexOf('--loading'), 1);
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

(async () => {
  const needs = h.requirements(s.site);

  // Size.
  const files = ['index.html', 'layout.js', 'controls.js', 'loading.js', 'screen.js', 'page.js', 'sw.js',
    'manifest.webmanifest', 'viewer.js', 'viewer.wasm'].map((f) => path.join(s.site, f))
    .filter((f) => fs.existsSync(f));  // a site from before screen.js, for comparison
  const raw = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  const gz = files.reduce((n, f) => n + gzipSize(f), 0);
  const each = files.map((f) => path.basename(f) + ' ' + (fs.statSync(f).size / 1024).toFixed(1)).join(', ');
  row('site size, raw (' + each + ' KB)', (raw / 1024).toFixed(1) + ' KB', '<= 300 KB', raw <= 300 * 1024);
  row('site size, gzip -9', (gz / 1024).toFixed(1) + ' KB', '<= 100 KB', gz <= 100 * 1024);

  const server = await h.serve(s.site);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // A first visit's figures keep the copy of the site the service worker holds out of it.
  const newPage = async (browser) => {
    const page = await browser.newPage();
    await page.setBypassServiceWorker(true);
    return page;
  };
  const firstFrame = async (browser, cache, stay = 0) => {
    const page = cache ? await browser.newPage() : await newPage(browser);
    await page.setCacheEnabled(cache);
    await page.goto(server.url);
    // The page notes the time itself; polling seldom keeps the polls out of its way.
    await page.waitForFunction(() => window.lystran.firstGraphicsFrameMs !== null, { timeout: 20000, polling: 100 });
    const ms = await page.evaluate(() => window.lystran.firstGraphicsFrameMs);
    if (stay) await sleep(stay);
    await page.close();
    return ms;
  };
  let browser = await h.launch(needs);
  try {
    // First mode-12h frame: on a warm cache (a first visit of a few seconds fills it, the
    // compiled code included), then with the cache off.
    await firstFrame(browser, true, 4000);
    const warm = [], cold = [];
    for (let i = 0; i < 7; ++i) warm.push(await firstFrame(browser, true));
    for (let i = 0; i < 7; ++i) cold.push(await firstFrame(browser, false));
    row('navigation start to the first mode-12h frame on the canvas, warm cache (median of 7; slowest)',
        median(warm).toFixed(1) + ' ms; ' + Math.max(...warm).toFixed(1) + ' ms', '<= 50 ms', median(warm) <= 50);
    row('the same with the cache off (median of 7; slowest)',
        median(cold).toFixed(1) + ' ms; ' + Math.max(...cold).toFixed(1) + ' ms', '<= 150 ms', median(cold) <= 150);

    // A slow line: the page says how far it has come long before it can show anything.
    {
      const kRate = 50 * 1024;
      const page = await newPage(browser);
      await page.setCacheEnabled(false);
      await page.emulateNetworkConditions({ download: kRate, upload: kRate, latency: 40 });
      await page.evaluateOnNewDocument(() => {
        // Watched from the end of parsing on, before the page's scripts run (they may set the
        // bar at once; DOMContentLoaded comes after all of them).
        window.progressShownMs = null;
        document.addEventListener('readystatechange', () => {
          if (document.readyState !== 'interactive') return;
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
    await browser.close();
    browser = null;
    if (loadingOnly) return;

    // Virtual-clock throughput against the recorder, for a whole run (start-up included: a fresh
    // browser compiles the code anew) and for the frames beyond a first 2000 (the difference of a
    // long and a short run of the same script). Each run in a browser of its own.
    const timeRuns = async (frames) => {
      const web = [], native = [];
      for (let i = 0; i < 3; ++i) {
        const fresh = await h.launch(needs);
        try {
          const { page } = await h.openAndFinish(fresh, server.url + '?frames=' + frames + '&keys=' + encodeURIComponent(kScript), 120000,
            () => newPage(fresh));
          const run = await page.evaluate(() => ({ frames: window.lystran.frames, ms: window.lystran.endedMs - window.lystran.startedMs }));
          if (run.frames !== frames) throw new Error('the page ran ' + run.frames + ' frames of ' + frames);
          web.push(run.ms);
        } finally {
          await fresh.close();
        }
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
    row('virtual clock, frames a second, page in a fresh browser / lystran-record --trace, whole run of ' + kFrames +
        ' frames (' + (long.web).toFixed(0) + ' ms / ' + long.native.toFixed(0) + ' ms, median of 3)',
        fps(kFrames, long.web).toFixed(0) + ' / ' + fps(kFrames, long.native).toFixed(0) + ' = ' + whole.toFixed(2), '>= 0.5', whole >= 0.5);
    row('virtual clock, frames a second beyond the first ' + kShortFrames + ' (start-up left out)',
        beyondWeb.toFixed(0) + ' / ' + beyondNative.toFixed(0) + ' = ' + (beyondWeb / beyondNative).toFixed(2), '>= 0.5',
        beyondWeb / beyondNative >= 0.5);

    // On the real clock: idle, one turn, then turn after turn.
    browser = await h.launch(needs);
    const page = await newPage(browser);
    await page.goto(server.url);
    await page.waitForFunction(() => window.lystran.firstGraphicsFrameMs !== null, { timeout: 20000 });
    const screenKind = await page.evaluate(() => window.lystran.screen);
    await sleep(2000);
    const devtools = await page.target().createCDPSession();
    await devtools.send('Performance.enable');
    const taskSeconds = async () => (await devtools.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const pid = browser.process().pid;
    const idleTasks = await taskSeconds();
    const idleCpu = cpu.sample(pid);
    await sleep(seconds * 1000);
    const idleEnd = cpu.sample(pid);
    const idleMain = (await taskSeconds() - idleTasks) / (idleEnd.at - idleCpu.at);
    const idle = cpu.shares(idleCpu, idleEnd);
    row('renderer CPU idle in the key loop (' + seconds + ' s, /proc)', (idle.renderer * 100).toFixed(2) + ' % of a core',
        '<= 2 %', idle.renderer <= 0.02);
    row('&nbsp;&nbsp;the page\'s own main-thread work meanwhile (DevTools TaskDuration)', (idleMain * 100).toFixed(3) +
        ' % of a core', '<= 0.3 %', idleMain <= 0.003);

    const settled = await page.evaluate(() => window.lystran.trace.length);
    await page.keyboard.down('ArrowDown');
    await sleep(30);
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
    const sorted = intervals.slice().sort((a, b) => a - b);
    const p99 = sorted[Math.floor(intervals.length * 0.99)];
    const off = Math.abs(mean - kFramePeriodMs) / kFramePeriodMs;
    row('frame interval over a speed-2 turn (' + intervals.length + ' intervals): mean; 99th percentile; longest',
        mean.toFixed(4) + ' ms (' + (off * 100).toFixed(4) + ' % off 16.6832); ' + p99.toFixed(2) + ' ms; ' +
        sorted[sorted.length - 1].toFixed(2) + ' ms', 'mean within 0.01 %', off <= 0.0001);

    const expected = h.record(s.recorder, s.document, ['--keys', '60:down/2', '--frames', '300']);
    const recorded = expected.trace.map((l) => JSON.parse(l));
    expected.remove();
    const recordedTurn = recorded.filter((r, i) => i > 0 && r.start !== recorded[i - 1].start).map((r) => r.start);
    const shownTurn = records.slice(moving, end + 1).map((r) => r.start);
    const same = JSON.stringify(shownTurn) === JSON.stringify(recordedTurn);
    row('frames of the speed-2 turn skipped or shown twice (display starts against the recorder\'s)',
        same ? 'none (' + shownTurn.length + ' moving frames)' : shownTurn.length + ' moving frames, recorder ' + recordedTurn.length,
        'none', same);

    // Cursor down held: one turn after another (the shipped document's pages last longer than
    // the measurement).
    await sleep(500);
    await page.keyboard.down('ArrowDown');
    await sleep(500);
    // (A page from before lystran.handed, measured for comparison, has no bytes to show.)
    const before = await page.evaluate(() => ({ lines: window.lystran.trace.length, frames: window.lystran.frames,
      bytes: window.lystran.handed ? window.lystran.handed.bytes : NaN,
      pictures: window.lystran.handed ? window.lystran.handed.pictures : NaN }));
    const turning = cpu.sample(pid);
    const turningTasks = await taskSeconds();
    await sleep(seconds * 1000);
    const turningEnd = cpu.sample(pid);
    const turningMain = (await taskSeconds() - turningTasks) / (turningEnd.at - turning.at);
    const held = cpu.shares(turning, turningEnd);
    const after = await page.evaluate(() => ({ trace: window.lystran.trace, frames: window.lystran.frames,
      bytes: window.lystran.handed ? window.lystran.handed.bytes : NaN,
      pictures: window.lystran.handed ? window.lystran.handed.pictures : NaN }));
    await page.keyboard.up('ArrowDown');
    const frames = after.frames - before.frames;
    const bytesAFrame = after.bytes === null ? NaN : (after.bytes - before.bytes) / frames;
    row('turning pages, cursor down held (' + seconds + ' s, /proc): the renderer', (held.renderer * 100).toFixed(2) +
        ' % of a core', '<= 5 %', held.renderer <= 0.05);
    row('&nbsp;&nbsp;the GPU process (the compositor\'s side)', ((held.gpu || 0) * 100).toFixed(2) + ' % of a core', '-');
    row('&nbsp;&nbsp;all of the browser\'s processes', (held.all * 100).toFixed(2) + ' % of a core', '<= 10 %', held.all <= 0.1);
    row('&nbsp;&nbsp;the page\'s main thread (DevTools TaskDuration)', (turningMain * 100).toFixed(2) + ' % of a core, ' +
        (turningMain / (frames / (turningEnd.at - turning.at)) * 1000).toFixed(3) + ' ms a frame', '-');
    if (Number.isFinite(bytesAFrame)) {
      row('&nbsp;&nbsp;handed to the canvas (' + screenKind + ' screen)', (bytesAFrame / 1024).toFixed(1) + ' KB a frame (' +
          (bytesAFrame / (640 * 4)).toFixed(0) + ' rows of RGBA), ' + (after.pictures - before.pictures) + ' pictures in ' +
          frames + ' frames', '-');
    }
    // The mean interval over the whole window, in the stretches where every frame came on its own
    // (a frame of a catch-up after a sleep comes less than half a period after the one before).
    const heldRecords = after.trace.slice(before.lines).map((l) => JSON.parse(l));
    let spanMs = 0, spanIntervals = 0;
    for (let i = 0; i < heldRecords.length;) {
      let j = i;
      const onTime = (k) => { const d = (heldRecords[k + 1].t_ns - heldRecords[k].t_ns) / 1e6; return d > kFramePeriodMs / 2 && d < kFramePeriodMs * 1.5; };
      while (j + 1 < heldRecords.length && onTime(j)) ++j;
      if (j - i >= 10) {
        spanMs += (heldRecords[j].t_ns - heldRecords[i].t_ns) / 1e6;
        spanIntervals += j - i;
      }
      i = j + 1;
    }
    if (spanIntervals > 0) {
      const meanHeld = spanMs / spanIntervals;
      const offHeld = Math.abs(meanHeld - kFramePeriodMs) / kFramePeriodMs;
      row('&nbsp;&nbsp;frame interval over those seconds (' + spanIntervals + ' intervals): mean',
          meanHeld.toFixed(4) + ' ms (' + (offHeld * 100).toFixed(4) + ' % off 16.6832)', 'within 0.01 %', offHeld <= 0.0001);
    }
    // A closed page's renderer lingers a while; the floor is measured once it has gone.
    const closeAndWait = async (closing) => {
      const open = cpu.sample(pid);
      await closing.close();
      for (let waited = 0; waited < 5000 && cpu.shares(open, cpu.sample(pid)).ended === 0; waited += 100) await sleep(100);
    };
    await closeAndWait(page);

    // The floor: a page that draws as many rows a frame and does nothing else (bench/web_floor).
    const floorRows = Number.isFinite(bytesAFrame) ? Math.max(1, Math.round(bytesAFrame / (640 * 4))) : 1;
    const floorServer = await h.serve(path.join(__dirname, 'web_floor'));
    try {
      // As the page's 2D screen draws (a desynchronized context on the canvas itself, where the
      // browser has one), and as it drew before, off the DOM, for comparison.
      const floors = [[floorRows, ''], [1, ''], [floorRows, '&canvas=offscreen']]
        .filter(([rows, how], i, all) => all.findIndex(([r, h]) => r === rows && h === how) === i);
      for (const [rows, how] of floors) {
        const floor = await browser.newPage();
        await floor.goto(floorServer.url + '?rows=' + rows + how);
        const drawn = await floor.evaluate(() => window.lystran.screen.split(', ').pop());
        await sleep(1000);
        const floorDevtools = await floor.target().createCDPSession();
        await floorDevtools.send('Performance.enable');
        const floorTasks = async () => (await floorDevtools.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
        const tasks = await floorTasks();
        const from = cpu.sample(pid);
        await sleep(seconds * 1000);
        const to = cpu.sample(pid);
        const main = (await floorTasks() - tasks) / (to.at - from.at);
        const used = cpu.shares(from, to);
        row('the floor: a page drawing ' + rows + ' row' + (rows > 1 ? 's' : '') + ' of RGBA a frame and nothing else ' +
            '(bench/web_floor, ' + drawn + '): renderer; GPU process; all; its main thread', (used.renderer * 100).toFixed(2) + ' %; ' +
            ((used.gpu || 0) * 100).toFixed(2) + ' %; ' + (used.all * 100).toFixed(2) + ' % of a core; ' +
            (main * 100).toFixed(2) + ' %' + (used.ended ? ' (' + used.ended + ' processes ended meanwhile)' : ''), '-');
        await closeAndWait(floor);
      }
    } finally {
      floorServer.close();
    }
  } finally {
    if (browser) await browser.close();
    server.close();
  }
})().then(() => {
  const table = ['| Web page | Measured | Goal | Met |', '|---|---|---|---|',
    ...rows.map((r) => '| ' + r.join(' | ') + ' |')].join('\n');
  console.log(table);
  if (tableFile) fs.writeFileSync(tableFile, table + '\n');
}).catch((e) => { console.error('web bench: ' + (e.stack || e)); process.exitCode = 1; });
