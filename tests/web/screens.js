// The picture's laid-out size on screens of several kinds: always 4:3; on a desktop the largest
// whole multiple of 640x480 in device pixels that fits, drawn sharp, or below 1x the largest 4:3
// area, smoothed; on a touch screen across the width in portrait and the height in landscape,
// smoothed wherever that is no whole multiple. The canvas shows the picture at each size.
'use strict';
const h = require('./harness');

const kCases = [
  // viewport (CSS px), device pixel ratio; expected CSS size (null: decided by the space the
  // page's own bars leave) and whether smoothed.
  { what: 'desktop 1024x768', viewport: [1024, 768], ratio: 1, size: [640, 480], smooth: false },
  { what: 'desktop 1600x1200', viewport: [1600, 1200], ratio: 1, size: [1280, 960], smooth: false },
  { what: 'desktop 1024x768 at 2x', viewport: [1024, 768], ratio: 2, size: [640, 480], smooth: false },
  { what: 'laptop 1366x768 at 1.25x', viewport: [1366, 768], ratio: 1.25, size: [512, 384], smooth: false },
  { what: 'small window 560x450', viewport: [560, 450], ratio: 1, size: null, smooth: true },
  { what: 'iPhone 13', device: 'iPhone 13', size: [390, 292.33], smooth: true, touch: true },
  { what: 'iPhone 13 landscape', device: 'iPhone 13 landscape', size: [520, 390], smooth: true, touch: true },
  { what: 'iPad Mini', device: 'iPad Mini', size: [768, 576], smooth: true, touch: true },
];

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const server = await h.serve(s.site);
  const browser = await h.launch(needs);
  let checked = 0;
  try {
    for (const c of kCases) {
      const page = await browser.newPage();
      if (c.device) await page.emulate(needs.puppeteer.KnownDevices[c.device]);
      else await page.setViewport({ width: c.viewport[0], height: c.viewport[1], deviceScaleFactor: c.ratio });
      await page.goto(server.url);
      const touch = await page.evaluate(() => document.documentElement.classList.contains('touch'));
      if (c.touch && !touch) {
        console.log('not checked: ' + c.what + ' (' + needs.kind + ' does not emulate a touch screen here: ' +
                    'navigator.maxTouchPoints stays 0)');
        await page.close();
        continue;
      }
      await page.waitForFunction(() => window.lystran.frames >= 20, { timeout: 20000 });
      const got = await page.evaluate(() => {
        const canvas = document.getElementById('screen');
        const r = canvas.getBoundingClientRect();
        const stage = document.getElementById('stage');
        // Lit pixels in the canvas as shown: the picture is drawn at this size.
        const copy = document.createElement('canvas');
        copy.width = canvas.width;
        copy.height = canvas.height;
        const context = copy.getContext('2d');
        context.drawImage(canvas, 0, 0);
        const data = context.getImageData(0, 0, copy.width, copy.height).data;
        let lit = 0;
        for (let i = 0; i < data.length; i += 4 * 97) if (data[i] + data[i + 1] + data[i + 2] > 0) ++lit;
        return { width: r.width, height: r.height, right: r.right, bottom: r.bottom, smooth: canvas.classList.contains('smooth'),
          rendering: getComputedStyle(canvas).imageRendering, ratio: devicePixelRatio, lit,
          stage: { width: stage.clientWidth, height: stage.clientHeight }, viewport: [innerWidth, innerHeight] };
      });
      const problems = [];
      if (Math.abs(got.width * 3 - got.height * 4) > 4) problems.push('not 4:3');
      if (got.right > got.viewport[0] + 0.5 || got.bottom > got.viewport[1] + 0.5) problems.push('outside the viewport');
      if (c.size && (Math.abs(got.width - c.size[0]) > 1 || Math.abs(got.height - c.size[1]) > 1)) {
        problems.push('expected ' + c.size.join('x'));
      }
      if (!c.size && Math.abs(got.height - got.stage.height) > 1 && Math.abs(got.width - got.stage.width) > 1) {
        problems.push('fills neither the width nor the height of the space');
      }
      if (got.smooth !== c.smooth) problems.push(c.smooth ? 'not smoothed' : 'smoothed');
      if (!got.smooth && (Math.round(got.width * got.ratio) % 640 !== 0 || !/pixelated|crisp-edges/.test(got.rendering))) {
        problems.push('sharp but not a whole multiple of 640x480 in device pixels with sharp pixels');
      }
      if (got.lit === 0) problems.push('the canvas shows nothing');
      if (problems.length) h.fail(c.what + ': ' + problems.join(', ') + ': ' + JSON.stringify(got));
      ++checked;
      await page.close();
    }
    if (!process.exitCode) console.log('ok: the picture laid out on ' + checked + ' screens');
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
