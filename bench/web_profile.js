// Where the page's time goes on the real clock, in headless Chromium: the CPU of each of the
// browser's processes (renderer, GPU, the rest, from /proc), the page's own main-thread work
// (the DevTools protocol's TaskDuration and ScriptDuration), and optionally a DevTools trace or a
// JavaScript/wasm CPU profile of the same seconds, to open in Chromium's DevTools.
//
// usage: node bench/web_profile.js --site SITE [--what turning|idle] [--seconds N]
//                                  [--trace FILE.json] [--cpuprofile FILE.cpuprofile] [--flags "..."]
//                                  [--query "screen=2d"] [--viewport 1920x1080] [--warm SECONDS]
//   turning: cursor down held (one page turn after another at speed 2), measured from --warm
//            seconds (default 0.5) after it went down
//   idle:    the key loop with nothing changing
'use strict';
const fs = require('node:fs');
const h = require('../tests/web/harness');
const cpu = require('./web_cpu');

const s = h.settings();
const what = s.what || 'turning';
const seconds = Number(s.seconds || 8);

(async () => {
  const needs = h.requirements(s.site);
  const server = await h.serve(s.site);
  const browser = await h.launch(needs, s.flags ? s.flags.split(' ').filter((f) => f) : []);
  try {
    const page = await browser.newPage();
    if (s.viewport) {
      const [width, height] = s.viewport.split('x').map(Number);
      await page.setViewport({ width, height });
    }
    await page.goto(server.url + (s.query ? '?' + s.query : ''));
    await page.waitForFunction(() => window.lystran.firstGraphicsFrameMs !== null, { timeout: 20000 });
    await page.waitForFunction(() => window.lystran.frames >= 60, { timeout: 20000, polling: 50 });
    await new Promise((r) => setTimeout(r, 1000));
    const session = await page.target().createCDPSession();
    await session.send('Performance.enable');
    if (what === 'turning') {
      await page.keyboard.down('ArrowDown');
      await new Promise((r) => setTimeout(r, Number(s.warm || 0.5) * 1000));
    }
    if (s.trace) {
      await page.tracing.start({ path: s.trace, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline',
        'disabled-by-default-devtools.timeline.frame', 'v8.execute', 'disabled-by-default-v8.cpu_profiler', 'toplevel',
        'blink', 'cc', 'viz', 'gpu', 'disabled-by-default-devtools.timeline.stack'] });
    }
    if (s.cpuprofile) {
      await session.send('Profiler.enable');
      await session.send('Profiler.setSamplingInterval', { interval: 100 });
      await session.send('Profiler.start');
    }
    const metrics = async () => Object.fromEntries((await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const handed = () => page.evaluate(() => (window.lystran.handed ? window.lystran.handed.bytes : null));
    const bytes0 = await handed();
    const frames0 = await page.evaluate(() => window.lystran.frames);
    const m0 = await metrics();
    const c0 = cpu.sample(browser.process().pid);
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const c1 = cpu.sample(browser.process().pid);
    const m1 = await metrics();
    const frames1 = await page.evaluate(() => window.lystran.frames);
    const bytes1 = await handed();
    if (s.cpuprofile) {
      const { profile } = await session.send('Profiler.stop');
      fs.writeFileSync(s.cpuprofile, JSON.stringify(profile));
    }
    if (s.trace) await page.tracing.stop();
    if (what === 'turning') await page.keyboard.up('ArrowDown');
    const wall = (c1.at - c0.at);
    const share = cpu.shares(c0, c1);
    const shown = await page.evaluate(() => window.lystran.screen + ' screen, canvas shown at ' +
      document.getElementById('screen').getBoundingClientRect().width * devicePixelRatio + ' px wide');
    console.log(what + ', ' + seconds + ' s, ' + (frames1 - frames0) + ' frames, ' + shown);
    for (const [type, value] of Object.entries(share)) console.log('  ' + type.padEnd(10) + (value * 100).toFixed(2) + ' % of a core');
    for (const p of share.processes.filter((p) => p.type === 'renderer' || p.type === 'gpu').slice(0, 2)) {
      console.log('  ' + p.type + ' ' + p.pid + ' by thread: ' + Object.entries(p.threads).sort((a, b) => b[1] - a[1])
        .map(([name, v]) => name + ' ' + (v * 100).toFixed(2)).join(', '));
    }
    if (share.ended) console.log('  (' + share.ended + ' processes ended meanwhile: their last seconds are not counted)');
    const per = (name) => ((m1[name] - m0[name]) / wall * 100).toFixed(3) + ' % (' +
      ((m1[name] - m0[name]) * 1000 / Math.max(1, frames1 - frames0)).toFixed(3) + ' ms a frame)';
    if (bytes0 !== null) console.log('  handed to the canvas: ' + ((bytes1 - bytes0) / Math.max(1, frames1 - frames0) / 1024).toFixed(1) + ' KB a frame');
    console.log('  page main thread: tasks ' + per('TaskDuration') + ', script ' + per('ScriptDuration') +
                ', layout ' + per('LayoutDuration') + ', style ' + per('RecalcStyleDuration'));
    await page.close();
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { console.error('web profile: ' + (e.stack || e)); process.exitCode = 1; });
