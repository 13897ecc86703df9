// The README's picture of the page: the start screen in headless Chromium at 800x640, or with
// --after-esc the farewell below the canvas.
// usage: node tests/web/screenshot.js --site SITE --out FILE.png [--after-esc yes]
'use strict';
const h = require('./harness');

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const server = await h.serve(s.site);
  const browser = await h.launch(needs);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 640 });
    await page.goto(server.url);
    await page.waitForFunction(() => window.lystran.frames >= 40, { timeout: 20000 });
    if (s['after-esc']) {
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.lystran.state === 'ended', { timeout: 20000 });
    }
    await page.screenshot({ path: s.out });
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
