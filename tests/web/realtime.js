// The page on the real clock with real key events: a page turns, keypad + makes the next turn
// faster, the main row's - and + (a keyboard without a keypad) make the turns after it slower and
// faster again, a held R sweeps the red of DAC 7 a step a frame, and Esc leaves to the farewell. Each turn
// must take exactly as many frames as the recorder's turn at the same speed: none skipped or shown
// twice, whatever the browser's own painting rate.
'use strict';
const h = require('./harness');

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const expected = h.record(s.recorder, s.document,
    ['--keys', '60:down/2 300:kp+ 320:down/2 560:kp- 580:down/2 820:kp+ 840:down/2', '--frames', '1100']);
  const expectedTurns = h.turns(expected.trace.map((l) => JSON.parse(l)));
  expected.remove();

  const server = await h.serve(s.site);
  const browser = await h.launch(needs);
  try {
    const { page, messages } = await h.loggedPage(browser);
    await page.goto(server.url);
    await page.waitForFunction(() => window.lystran.firstGraphicsFrameMs !== null, { timeout: 20000 });
    const records = () => page.evaluate(() => window.lystran.trace.map((l) => JSON.parse(l)));
    const frames = () => page.evaluate(() => window.lystran.frames);
    const waitFrames = async (n) => {
      const until = (await frames()) + n;
      await page.waitForFunction((u) => window.lystran.frames >= u, { timeout: 20000, polling: 20 }, until);
    };
    // A tap of two frames, let go by the page itself as the second frame comes: the program acts
    // on a key for as long as it is down, and a release that went the round trip through the
    // browser's remote control came late enough on a busy machine to count a speed key twice.
    const tap = (code) => page.evaluate((c) => new Promise((resolve) => {
      const send = (type) => window.dispatchEvent(new KeyboardEvent(type, { code: c, bubbles: true, cancelable: true }));
      const until = window.lystran.frames + 2;
      send('keydown');
      const look = () => {
        if (window.lystran.frames < until) { setTimeout(look, 0); return; }
        send('keyup');
        resolve();
      };
      look();
    }), code);

    await waitFrames(20);
    const settled = (await records()).length;  // the start screen is drawn, nothing moves
    await tap('ArrowDown');
    await waitFrames(200);
    await tap('NumpadAdd');
    await waitFrames(10);
    await tap('ArrowDown');
    await waitFrames(200);
    await tap('Minus');
    await waitFrames(10);
    await tap('ArrowDown');
    await waitFrames(200);
    await tap('Equal');
    await waitFrames(10);
    await tap('ArrowDown');
    await waitFrames(200);
    const got = h.turns((await records()).slice(settled));
    if (JSON.stringify(got) !== JSON.stringify(expectedTurns)) {
      h.fail('turns of ' + JSON.stringify(got) + ' frames on the page, ' + JSON.stringify(expectedTurns) + ' by the recorder');
    }

    const before = (await records()).length;
    await page.keyboard.down('KeyR');
    await waitFrames(40);
    await page.keyboard.up('KeyR');
    await waitFrames(5);
    const sweep = (await records()).slice(before).map((r) => r.dac7[0]);
    let longest = 0, run = 0;
    for (let i = 1; i < sweep.length; ++i) {
      run = sweep[i] !== sweep[i - 1] ? run + 1 : 0;
      longest = Math.max(longest, run);
    }
    if (longest < 30) h.fail('holding R for 40 frames changed the red of DAC 7 in at most ' + longest + ' frames in a row: ' + sweep.join(' '));

    // A key held while the page loses focus never sends its keyup: the page lets it go itself.
    await page.keyboard.down('KeyG');
    await waitFrames(5);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await waitFrames(5);
    const afterBlur = (await records()).slice(-20).map((r) => r.dac7[1]);
    if (new Set(afterBlur.slice(-10)).size !== 1) h.fail('G held through a blur still sweeps green: ' + afterBlur.join(' '));
    await page.keyboard.up('KeyG');

    // Which keys the page takes from the browser (preventDefault) and which it leaves alone.
    const kKeys = [
      { code: 'ArrowDown', taken: true }, { code: 'Tab', taken: false }, { code: 'NumpadAdd', taken: true },
      { code: 'Tab', shiftKey: true, taken: false }, { code: 'Equal', taken: true },
      { code: 'Space', taken: true }, { code: 'KeyW', ctrlKey: true, taken: false },
      { code: 'KeyT', ctrlKey: true, taken: false }, { code: 'F5', taken: false },
      { code: 'ArrowLeft', altKey: true, taken: false }, { code: 'KeyR', metaKey: true, taken: false },
    ];
    for (const k of kKeys) {
      const taken = await page.evaluate((init) => {
        const down = new KeyboardEvent('keydown', { ...init, cancelable: true, bubbles: true });
        window.dispatchEvent(down);
        window.dispatchEvent(new KeyboardEvent('keyup', { ...init, cancelable: true, bubbles: true }));
        return down.defaultPrevented;
      }, { code: k.code, ctrlKey: !!k.ctrlKey, altKey: !!k.altKey, metaKey: !!k.metaKey, shiftKey: !!k.shiftKey });
      if (taken !== k.taken) h.fail(JSON.stringify(k) + ': the page ' + (taken ? 'took' : 'left') + ' it');
    }
    await waitFrames(300);  // the turn that cursor down began is over: Esc during a turn is lost

    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.lystran.state !== 'running', { timeout: 20000 });
    const end = await page.evaluate(() => ({ state: window.lystran.state, report: window.lystran.report,
      farewell: document.getElementById('farewell-text').textContent,
      shown: !document.getElementById('farewell').hidden }));
    if (end.state !== 'ended') h.fail('Esc: the page ' + end.state + '\n' + messages.join('\n'));
    else {
      if (!end.report.ended || end.report.exit_code !== 0) h.fail('Esc: report ' + JSON.stringify(end.report));
      const lines = end.farewell.split('\n').filter((l) => l.trim());
      if (!end.shown || lines.length !== 3) h.fail('Esc: farewell below the canvas is ' + JSON.stringify(end.farewell));
    }

    // Start again: a new run from the start screen, which leaves the same way.
    await page.click('#again');
    await page.waitForFunction(() => window.lystran.state === 'running' && window.lystran.trace.some((l) => l.includes('"12h"')),
      { timeout: 20000 });
    await waitFrames(20);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.lystran.state !== 'running', { timeout: 20000 });
    const second = await page.evaluate(() => ({ state: window.lystran.state, report: window.lystran.report,
      first: window.lystran.trace[0] }));
    if (second.state !== 'ended' || second.report.exit_code !== 0 || !/"frame":1,/.test(second.first)) {
      h.fail('start again: ' + JSON.stringify(second) + '\n' + messages.join('\n'));
    }
    if (!process.exitCode) console.log('ok: turns ' + JSON.stringify(got) + ', red swept ' + longest + ' frames in a row, farewell, start again');
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
