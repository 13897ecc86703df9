// A person's own file on the page: named by ?document= on the virtual clock it gives the
// recorder's frames, trace and report for --document, pixel for pixel; chosen with the button or
// dropped on the page it restarts the viewer on it; the lines left out are said below the
// picture; an address of another site, or one that is not there, is refused with a message.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

// UTF-8 with accents, box drawing and a tab, and more lines than the program holds.
function sampleText(lines, first) {
  let text = '\u2554\u2550\u2557 ' + first + ' caf\u00e9 na\u00efve \u2014 \u201cquoted\u201d\n\ttabbed\n';
  for (let i = 1; i <= lines; ++i) text += 'line ' + i + '\n';
  return Buffer.from(text, 'utf8');
}

// Waits until the canvas shows the PNG exactly (the real clock gets there when it gets there).
async function waitForPicture(page, png, label, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs;
  let differing = 'nothing yet';
  while (Date.now() < until) {
    await page.evaluate(() => { window.lystran.shots.now = window.lystran.picture(); });
    differing = await h.differingPixels(page, 'now', png);
    if (differing === 0) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  h.fail(label + ': the canvas never showed the recorder\'s frame (' + differing + ' pixels differ)');
}

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lystran-web-document-'));
  const notes = sampleText(1200, 'Notes');
  const dropped = sampleText(30, 'Dropped');
  fs.writeFileSync(path.join(work, 'notes.txt'), notes);
  fs.writeFileSync(path.join(work, 'dropped.txt'), dropped);
  const server = await h.serve(s.site, [], { 'files/notes.txt': notes });
  const browser = await h.launch(needs);
  try {
    // 1. ?document= on the virtual clock: the recorder's run of --document, frame for frame.
    const keys = '60:down/2 300:kp+ 320:down 480:esc', frames = 700, shots = [30, 250, 400];
    const label = '?document=files/notes.txt';
    const expected = h.record(s.recorder, null,
      ['--keys', keys, '--frames', String(frames), ...shots.flatMap((f) => ['--shot', f + ':f' + f + '.png']),
        '--shot', 'last:last.png'], { personsFile: path.join(work, 'notes.txt') });
    const query = '?frames=' + frames + '&keys=' + encodeURIComponent(keys) + '&shots=' + shots.join(',') +
      '&document=files/notes.txt';
    const { page, messages } = await h.openAndFinish(browser, server.url + query);
    const got = await page.evaluate(() => ({ state: window.lystran.state, error: window.lystran.error,
      report: window.lystran.report, trace: window.lystran.trace, title: document.title,
      note: document.getElementById('note').hidden ? null : document.getElementById('note').textContent }));
    if (got.state !== 'ended') {
      h.fail(label + ': the page ' + got.state + ': ' + got.error + '\n' + messages.join('\n'));
    } else {
      const want = JSON.parse(expected.report);
      if (!got.report.document || got.report.document.file !== 'files/notes.txt') {
        h.fail(label + ': the report does not name the address: ' + JSON.stringify(got.report.document));
      }
      // The same report but for the name the file goes by: an address here, a path there.
      want.document.file = got.report.document && got.report.document.file;
      if (JSON.stringify(got.report) !== JSON.stringify(want)) {
        h.fail(label + ': report\n  page     ' + JSON.stringify(got.report) + '\n  recorder ' + JSON.stringify(want));
      }
      if (want.document.lines !== 1202 || want.document.shown !== 501) h.fail('the recorder counted ' + JSON.stringify(want.document));
      const firstDifferent = expected.trace.findIndex((line, i) => got.trace[i] !== line);
      if (got.trace.length !== expected.trace.length || firstDifferent >= 0) {
        h.fail(label + ': trace differs (' + got.trace.length + ' lines, ' + expected.trace.length +
               ' from the recorder; first at ' + (firstDifferent + 1) + ')');
      }
      for (const f of [...shots, 'last']) {
        const differing = await h.differingPixels(page, f, expected.png(f === 'last' ? 'last.png' : 'f' + f + '.png'));
        if (differing !== 0) h.fail(label + ': frame ' + f + ': ' + differing + ' pixels differ from the recorder\'s');
      }
      const wantNote = 'files/notes.txt: showing the first 501 of 1202 lines';
      if (got.note !== wantNote) h.fail(label + ': below the picture ' + JSON.stringify(got.note) + ', not ' + JSON.stringify(wantNote));
      if (!expected.stderr.includes('showing the first 501 of 1202 lines')) h.fail('the recorder said ' + expected.stderr);
      if (got.title !== 'Lystran - notes.txt') h.fail(label + ': the page is titled ' + JSON.stringify(got.title));
      console.log((process.exitCode ? 'checked' : 'ok') + ': ' + label + ' gives the recorder\'s frames, trace and report');
    }
    await page.close();
    expected.remove();

    // 2. Addresses that are refused or not there: a message in place of the canvas.
    const otherSite = server.url.replace('127.0.0.1', 'localhost') + 'files/notes.txt';
    const kRefused = [
      { document: otherSite, message: /only a file of this site/ },
      { document: 'data:text/plain,hello', message: /only a file of this site/ },
      { document: 'files/missing.txt', message: /could not be loaded: 404/ },
    ];
    for (const c of kRefused) {
      const { page } = await h.openAndFinish(browser, server.url + '?document=' + encodeURIComponent(c.document));
      const r = await page.evaluate(() => ({ state: window.lystran.state, error: window.lystran.error,
        shown: !document.getElementById('message').hidden && document.getElementById('message').textContent,
        canvasShown: !document.getElementById('screen').hidden }));
      if (r.state !== 'failed' || !c.message.test(r.error || '') || r.shown !== r.error || r.canvasShown) {
        h.fail('?document=' + c.document + ': ' + JSON.stringify(r) + ', expected a message like ' + c.message);
      }
      await page.close();
    }
    console.log('ok: ' + kRefused.length + ' addresses refused with a message');

    // 3. The real clock: a file chosen with the button, then one dropped on the page while it runs;
    // each time the viewer starts again on it and shows its first page as the recorder does.
    const first = h.record(s.recorder, null, ['--keys', '40:esc', '--shot', '30:page.png'],
      { personsFile: path.join(work, 'notes.txt') });
    const second = h.record(s.recorder, null, ['--keys', '40:esc', '--shot', '30:page.png'],
      { personsFile: path.join(work, 'dropped.txt') });
    const live = await browser.newPage();
    const liveMessages = [];
    live.on('console', (m) => liveMessages.push(m.text()));
    live.on('pageerror', (e) => liveMessages.push('page error: ' + e.message));
    await live.goto(server.url);
    await live.waitForFunction(() => window.lystran && window.lystran.state === 'running', { timeout: 60000 });
    const [chooser] = await Promise.all([live.waitForFileChooser({ timeout: 10000 }), live.click('#open')]);
    await chooser.accept([path.join(work, 'notes.txt')]);
    await live.waitForFunction(() => window.lystran.document === 'notes.txt' && window.lystran.state === 'running',
      { timeout: 30000 }).catch((e) => h.fail('chosen file: ' + e.message + '\n' + liveMessages.join('\n')));
    await waitForPicture(live, first.png('page.png'), 'the chosen file');
    const chosenNote = await live.evaluate(() => document.getElementById('note').textContent);
    if (chosenNote !== 'notes.txt: showing the first 501 of 1202 lines') h.fail('the chosen file: below the picture ' + JSON.stringify(chosenNote));

    await live.evaluate((base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'dropped.txt', { type: 'text/plain' }));
      const stage = document.getElementById('stage');
      stage.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      stage.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, dropped.toString('base64'));
    await live.waitForFunction(() => window.lystran.document === 'dropped.txt' && window.lystran.state === 'running',
      { timeout: 30000 }).catch((e) => h.fail('dropped file: ' + e.message + '\n' + liveMessages.join('\n')));
    await waitForPicture(live, second.png('page.png'), 'the dropped file');
    const dropped_ = await live.evaluate(() => ({ note: document.getElementById('note').hidden, title: document.title,
      farewell: document.getElementById('farewell').hidden }));
    if (!dropped_.note || dropped_.title !== 'Lystran - dropped.txt' || !dropped_.farewell) {
      h.fail('the dropped file: ' + JSON.stringify(dropped_) + ' (no note, its title, no farewell of the run before)');
    }
    // Esc still leaves the new run the usual way.
    await live.keyboard.press('Escape');
    await live.waitForFunction(() => window.lystran.state === 'ended', { timeout: 30000 })
      .catch((e) => h.fail('Esc after the drop: ' + e.message));
    const report = await live.evaluate(() => window.lystran.report);
    if (!report || !report.document || report.document.file !== 'dropped.txt' || report.document.lines !== 32 ||
        report.trapped !== null) {
      h.fail('the dropped file\'s report: ' + JSON.stringify(report));
    }
    await live.close();
    first.remove();
    second.remove();
    if (!process.exitCode) console.log('ok: a chosen file and a dropped one restart the viewer on them');
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
