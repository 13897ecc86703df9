// A site with a file missing or spoiled. Without nolt.txt the program traps DOS error 53 and says
// goodbye exactly as the recorder shows it; without a usable font the page says what is wrong
// instead of showing an empty canvas; a key script the recorder would refuse is refused too.
'use strict';
const zlib = require('node:zlib');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const font = fs.readFileSync(path.join(s.site, 'default8x16.psf'));
  const kFailures = [
    { what: 'no font', hidden: ['default8x16.psf'], message: /default8x16\.psf.*404/ },
    { what: 'a compressed font', replaced: { 'default8x16.psf': zlib.gzipSync(font) }, message: /gzip-compressed/ },
    { what: 'a font of another kind', replaced: { 'default8x16.psf': Buffer.from('not a font\n'.repeat(100)) }, message: /not a PSF font/ },
    { what: 'a bad key script', query: '?frames=100&keys=60:nokey', message: /^keys: .*nokey/ },
    { what: 'a bad frame count', query: '?frames=0', message: /frames: "0"/ },
  ];
  const browser = await h.launch(needs);
  try {
    // The missing document, on both clocks.
    const expected = h.record(s.recorder, null, ['--frames', '600', '--shot', 'last:last.png']);
    const expectedReport = JSON.parse(expected.report);
    if (expectedReport.trapped !== 53) h.fail('the recorder without nolt.txt: ' + expected.report);
    const server = await h.serve(s.site, ['nolt.txt']);
    for (const query of ['?frames=600', '']) {
      const label = 'no nolt.txt, ' + (query ? 'virtual clock' : 'real clock');
      const { page, messages } = await h.openAndFinish(browser, server.url + query);
      const got = await page.evaluate(() => ({ state: window.lystran.state, report: window.lystran.reportText,
        farewell: document.getElementById('farewell').hidden ? null : document.getElementById('farewell-text').textContent }));
      if (got.state !== 'ended') {
        h.fail(label + ': the page ' + got.state + '\n' + messages.join('\n'));
      } else if (query) {
        if (got.report !== expected.report) h.fail(label + ': report\n  page     ' + got.report + '\n  recorder ' + expected.report);
        const differing = await h.differingPixels(page, 'last', expected.png('last.png'));
        if (differing !== 0) h.fail(label + ': the final frame: ' + differing + ' pixels differ from the recorder\'s');
      } else {
        const report = JSON.parse(got.report);
        if (report.trapped !== 53 || report.exit_code !== expectedReport.exit_code) h.fail(label + ': report ' + got.report);
      }
      const wanted = expectedReport.text.filter((l) => l).join('\n');
      if (got.farewell === null || got.farewell.trim() !== wanted.trim()) {
        h.fail(label + ': farewell below the canvas ' + JSON.stringify(got.farewell) + ', the screen says ' + JSON.stringify(wanted));
      }
      await page.close();
    }
    server.close();
    expected.remove();

    for (const c of kFailures) {
      const server = await h.serve(s.site, c.hidden, c.replaced);
      const { page } = await h.openAndFinish(browser, server.url + (c.query || ''));
      const got = await page.evaluate(() => ({ state: window.lystran.state, error: window.lystran.error,
        shown: !document.getElementById('message').hidden && document.getElementById('message').textContent,
        canvasShown: !document.getElementById('screen').hidden }));
      if (got.state !== 'failed' || !c.message.test(got.error || '') || got.shown !== got.error || got.canvasShown) {
        h.fail(c.what + ': ' + JSON.stringify(got) + ', expected a message like ' + c.message + ' in place of the canvas');
      }
      await page.close();
      server.close();
    }
    if (!process.exitCode) console.log('ok: missing document on both clocks, ' + kFailures.length + ' failures said on the page');
  } finally {
    await browser.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
