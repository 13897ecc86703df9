// A site with a file missing, spoiled or never answering. Without nolt.txt the program traps DOS
// error 53 and says goodbye exactly as the recorder shows it, and the page says what is missing;
// without a usable font, the program's code or the program itself, or when one of them never
// comes, the page says what is wrong in a person's words, in an alert in place of the canvas, with
// a button to try again, instead of loading for ever; a key script the recorder would refuse is
// refused too, and so is a list of frames to keep that the page cannot hold. An exception in the
// running program ends the run with a message.
'use strict';
const zlib = require('node:zlib');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const font = fs.readFileSync(path.join(s.site, 'default8x16.psf'));
  const wasm = fs.readFileSync(path.join(s.site, 'viewer.wasm'));
  const code = fs.readFileSync(path.join(s.site, 'viewer.js'));
  const manyShots = Array.from({ length: 801 }, (_, i) => i + 1).join(',');
  const kFailures = [
    { what: 'no font', hidden: ['default8x16.psf'], message: /default8x16\.psf.*404/ },
    { what: 'a compressed font', replaced: { 'default8x16.psf': zlib.gzipSync(font) }, message: /gzip-compressed/ },
    { what: 'a font of another kind', replaced: { 'default8x16.psf': Buffer.from('not a font\n'.repeat(100)) }, message: /not a PSF font/ },
    { what: 'no viewer.wasm', hidden: ['viewer.wasm'], message: /program itself \(viewer\.wasm\) is missing .*404/ },
    { what: 'no viewer.js', hidden: ['viewer.js'], message: /program's code \(viewer\.js\) is missing .*404/ },
    { what: 'a damaged viewer.wasm', replaced: { 'viewer.wasm': wasm.subarray(0, wasm.length >> 1) }, message: /viewer\.wasm\) is damaged/ },
    { what: 'a damaged viewer.js', replaced: { 'viewer.js': code.subarray(0, code.length >> 1) }, message: /viewer\.js\) is damaged/ },
    { what: 'viewer.js of another program', replaced: { 'viewer.js': Buffer.from('var Module2 = 1;\n') }, message: /viewer\.js\) is damaged/ },
    { what: 'viewer.wasm never answering', stalled: ['viewer.wasm'], message: /viewer\.wasm\) did not arrive: the server has not answered/ },
    { what: 'the font never answering', stalled: ['default8x16.psf'], message: /default8x16\.psf\) did not arrive/ },
    { what: 'no page.js', hidden: ['page.js'], message: /page\.js is missing/ },
    { what: 'no controls.js', hidden: ['controls.js'], message: /controls\.js is missing/ },
    { what: 'a bad key script', query: '?frames=100&keys=60:nokey', message: /^keys: .*nokey/ },
    { what: 'a bad frame count', query: '?frames=0', message: /frames: "0"/ },
    { what: 'more frames to keep than the page can hold', query: '?frames=900&shots=' + manyShots, message: /801 frames .* at most 800/ },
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
        farewell: document.getElementById('farewell').hidden ? null : document.getElementById('farewell-text').textContent,
        alert: document.getElementById('message').hidden ? null : document.getElementById('message').textContent }));
      if (!/^No document found \(nolt\.txt\): the program ended with its error 53\. .*nolt\.txt beside index\.html/.test(got.alert || '')) {
        h.fail(label + ': the page says ' + JSON.stringify(got.alert));
      }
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
      const server = await h.serve(s.site, c.hidden, c.replaced, { stalled: c.stalled });
      const { page } = await h.openAndFinish(browser, server.url + (c.query || ''), 30000).catch((e) => {
        throw new Error(c.what + ': ' + e.message);
      });
      const got = await page.evaluate(() => ({ state: window.lystran.state, error: window.lystran.error,
        shown: !document.getElementById('message').hidden && document.getElementById('message').textContent,
        alert: document.getElementById('message').getAttribute('role'),
        retry: !document.getElementById('retry').hidden,
        loading: !document.getElementById('loading').hidden,
        canvasShown: !document.getElementById('screen').hidden }));
      if (got.state !== 'failed' || !c.message.test(got.error || '') || got.shown !== got.error || got.canvasShown ||
          got.alert !== 'alert' || !got.retry || got.loading) {
        h.fail(c.what + ': ' + JSON.stringify(got) + ', expected a message like ' + c.message +
               ' in an alert in place of the canvas, with a button to try again');
      }
      await page.close();
      await server.close();
    }

    // An exception in the running program (here: in drawing a frame) ends the run with a message.
    {
      const server = await h.serve(s.site);
      const page = await browser.newPage();
      await page.goto(server.url);
      await page.waitForFunction(() => window.lystran.state === 'running' && window.lystran.frames > 10, { timeout: 20000 });
      await page.evaluate(() => { Module.page.frame = () => { throw new Error('the canvas went away'); }; });
      await page.keyboard.press('ArrowDown');
      const settled = await page.evaluate(() => Promise.race([window.lystran.done.then(() => 'settled'),
        new Promise((resolve) => setTimeout(() => resolve('not settled'), 20000))]));
      const got = await page.evaluate(() => ({ state: window.lystran.state, error: window.lystran.error }));
      if (settled !== 'settled' || got.state !== 'failed' || !/stopped unexpectedly.*the canvas went away/.test(got.error)) {
        h.fail('an exception in the program: ' + settled + ', ' + JSON.stringify(got));
      }
      await page.close();
      await server.close();
    }
    if (!process.exitCode) console.log('ok: missing document on both clocks, ' + kFailures.length + ' failures said on the page, an exception');
  } finally {
    await browser.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
