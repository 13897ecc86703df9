// The page on the virtual clock with a key script shows what the recorder records: the same frames
// pixel for pixel, the same trace and the same report, on either screen: WebGL (colour numbers and
// a palette; the frame the run ends on as RGBA) and the 2D canvas (RGBA rows).
'use strict';
const h = require('./harness');

const kCases = [
  // The start screen, a turn at speed 2 (frames 60-230), the next page, a faster turn, and Esc.
  { keys: '60:down/2 300:kp+ 320:down 480:esc', frames: 700, shots: [30, 250, 400] },
  // The run is cut off at its frame limit mid-turn: the last frame is the one the limit stopped at.
  { keys: '60:down/2', frames: 120, shots: [61, 119] },
  // Colour sweeps and the left alignment, then leaving.
  { keys: '40:r/30 80:f 100:down 300:g/5,b/5 330:esc', frames: 600, shots: [70, 290] },
];

// One case on one screen: the page's run against the recorder's.
async function check(browser, server, c, expected, screen) {
  const label = 'keys "' + c.keys + '", ' + c.frames + ' frames, ' + screen + ' screen';
  const query = '?frames=' + c.frames + '&keys=' + encodeURIComponent(c.keys) + '&shots=' + c.shots.join(',') +
                '&screen=' + screen;
  const { page, messages } = await h.openAndFinish(browser, server.url + query);
  try {
    const got = await page.evaluate(() => ({ state: window.lystran.state, error: window.lystran.error,
      report: window.lystran.reportText, trace: window.lystran.trace, screen: window.lystran.screen }));
    if (got.screen !== screen) {
      // A Chromium without any WebGL (no GPU and no software fallback) draws in 2D, which the 2D
      // round checks.
      console.log('note: ' + label + ': the page drew with ' + got.screen);
      return;
    }
    if (got.state !== 'ended') {
      h.fail(label + ': the page ' + got.state + ': ' + got.error + '\n' + messages.join('\n'));
      return;
    }
    if (got.report !== expected.report) h.fail(label + ': report\n  page     ' + got.report + '\n  recorder ' + expected.report);
    if (got.trace.length !== expected.trace.length) {
      h.fail(label + ': ' + got.trace.length + ' trace lines on the page, ' + expected.trace.length + ' from the recorder');
    }
    const firstDifferent = expected.trace.findIndex((line, i) => got.trace[i] !== line);
    if (firstDifferent >= 0) {
      h.fail(label + ': trace line ' + (firstDifferent + 1) + '\n  page     ' + got.trace[firstDifferent] +
             '\n  recorder ' + expected.trace[firstDifferent]);
    }
    for (const f of [...c.shots, 'last']) {
      const differing = await h.differingPixels(page, f, expected.png(f === 'last' ? 'last.png' : 'f' + f + '.png'));
      if (differing !== 0) h.fail(label + ': frame ' + f + ': ' + differing + ' pixels differ from the recorder\'s');
    }
    console.log((process.exitCode ? 'checked' : 'ok') + ': ' + label);
  } finally {
    await page.close();
  }
}

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const server = await h.serve(s.site);
  const browser = await h.launch(needs);
  try {
    for (const c of kCases) {
      const shots = c.shots.map((f) => '--shot ' + f + ':f' + f + '.png').join(' ').split(' ');
      const expected = h.record(s.recorder, s.document,
        ['--keys', c.keys, '--frames', String(c.frames), ...shots, '--shot', 'last:last.png']);
      try {
        for (const screen of ['webgl', '2d']) await check(browser, server, c, expected, screen);
      } finally {
        expected.remove();
      }
    }
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
