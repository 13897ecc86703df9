// The size the page lays the picture out at: 4:3 whatever the viewport, centred in the area above
// the bar, the largest whole multiple of 640x480 that fits there (in device pixels) or, where not
// even 1x fits, the largest 4:3 rectangle; and it follows the viewport when that changes size.
'use strict';
const h = require('./harness');

// Viewports in turn, each another size: larger and smaller, wide and tall, too small for 1x, on a
// high-density screen and off it again.
const kViewports = [
  { width: 1024, height: 768, deviceScaleFactor: 1 },
  { width: 1600, height: 1200, deviceScaleFactor: 1 },
  { width: 2200, height: 800, deviceScaleFactor: 1 },
  { width: 700, height: 1100, deviceScaleFactor: 1 },
  { width: 500, height: 420, deviceScaleFactor: 1 },
  { width: 1024, height: 768, deviceScaleFactor: 2 },
  { width: 1280, height: 1024, deviceScaleFactor: 1 },
];

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const server = await h.serve(s.site);
  const browser = await h.launch(needs);
  try {
    const { page, messages } = await h.loggedPage(browser);
    await page.goto(server.url);
    await page.waitForFunction(() => window.lystran.state === 'running' && window.lystran.frames >= 40,
      { timeout: 60000, polling: 50 }).catch((e) => { throw new Error(e.message + '\n' + messages.join('\n')); });

    for (const viewport of kViewports) {
      const label = viewport.width + 'x' + viewport.height + ' at ' + viewport.deviceScaleFactor + 'x';
      await page.setViewport(viewport);
      // What the page shows once it has laid the picture out for this viewport, and what it should.
      const look = () => {
        const stage = document.getElementById('stage').getBoundingClientRect();
        const shown = document.getElementById('screen').getBoundingClientRect();
        const ratio = window.devicePixelRatio || 1;
        const w = Math.floor(stage.width * ratio), hh = Math.floor(stage.height * ratio);
        const scale = Math.min(Math.floor(w / 640), Math.floor(hh / 480));
        let width, height;
        if (scale >= 1) {
          [width, height] = [640 * scale, 480 * scale];
        } else if (w * 3 <= hh * 4) {
          [width, height] = [w, Math.floor(w * 3 / 4)];
        } else {
          [width, height] = [Math.floor(hh * 4 / 3), hh];
        }
        const near = (a, b) => Math.abs(a - b) <= 1;
        const got = { width: shown.width, height: shown.height, left: shown.left - stage.left, top: shown.top - stage.top };
        const wanted = { width: width / ratio, height: height / ratio,
          left: (stage.width - width / ratio) / 2, top: (stage.height - height / ratio) / 2 };
        const fourByThree = Math.abs(got.width * 3 - got.height * 4) <= 4;
        return {
          ok: fourByThree && near(got.width, wanted.width) && near(got.height, wanted.height) &&
            near(got.left, wanted.left) && near(got.top, wanted.top),
          fourByThree, got, wanted, stage: { width: stage.width, height: stage.height }, ratio,
        };
      };
      const laidOut = await page.waitForFunction(`(${look})().ok`, { timeout: 30000, polling: 50 })
        .then(() => true, () => false);
      const seen = await page.evaluate(look);
      if (!laidOut) {
        h.fail(label + ': the canvas is laid out at ' + JSON.stringify(seen.got) + (seen.fourByThree ? '' : ', not 4:3,') +
          ' in a stage of ' + JSON.stringify(seen.stage) + ' (device pixel ratio ' + seen.ratio + '), not at ' +
          JSON.stringify(seen.wanted));
        break;  // the viewports after it would only say the same
      } else {
        console.log('ok: ' + label + ': ' + seen.got.width + 'x' + seen.got.height + ' in ' +
          seen.stage.width + 'x' + seen.stage.height);
      }
    }
    const state = await page.evaluate(() => window.lystran.state);
    if (state !== 'running') h.fail('the page ' + state + ' while it was resized\n' + messages.join('\n'));
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
