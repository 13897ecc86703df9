// The page on a phone (an emulated iPhone 13, with touch): the picture across the width, a bar of
// finger-sized keys under it, swipes on the picture that turn the page, and each on-screen key
// doing what its key does. The turns the touches make take exactly as many frames as the
// recorder's turns for the same keys, so each button sent the bytes of its key.
'use strict';
const h = require('./harness');

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const doc = h.documentPages(s.document);
  // Swipe up, swipe down, next, previous; +, next; - twice, previous; F, next; R held; Esc.
  const expected = h.record(s.recorder, s.document, ['--keys',
    '60:down/2 300:up/2 540:down/2 780:up/2 1020:kp+/2 1040:down/2 1280:kp-/2 1300:kp-/2 1320:up/2', '--frames', '2100']);
  const expectedTurns = h.turns(expected.trace.map((l) => JSON.parse(l)));
  expected.remove();
  const server = await h.serve(s.site);
  const browser = await h.launch(needs);
  try {
    const { page, messages } = await h.loggedPage(browser);
    await page.emulate(needs.puppeteer.KnownDevices['iPhone 13']);
    await page.goto(server.url);
    if (!(await page.evaluate(() => navigator.maxTouchPoints > 0))) {
      h.skip(needs.kind + ' does not emulate a touch screen here: puppeteer\'s device emulation leaves ' +
             'navigator.maxTouchPoints at 0 (Firefox\'s WebDriver BiDi answers emulation.setTouchOverride with ' +
             '"unknown command")');
    }
    await page.waitForFunction(() => window.lystran.firstGraphicsFrameMs !== null, { timeout: 20000 }).catch(async () => {
      throw new Error('no picture: ' + JSON.stringify(await page.evaluate(() => [window.lystran.state, window.lystran.error])) +
                      '\n' + messages.join('\n'));
    });
    const frames = () => page.evaluate(() => window.lystran.frames);
    const waitFrames = async (n) => {
      const until = (await frames()) + n;
      await page.waitForFunction((u) => window.lystran.frames >= u, { timeout: 30000, polling: 20 }, until);
    };
    const waitPage = (n) => page.waitForFunction((prefix) =>
      document.getElementById('page-text').textContent.startsWith(prefix), { timeout: 20000, polling: 20 },
    'Page ' + n + ' of ').catch(async () => {
      throw new Error('page ' + n + ' never came: ' + (await h.pageText(page)).split('\n')[0] + '\n' + messages.join('\n'));
    });
    const box = (selector) => page.evaluate((sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }, selector);
    const button = (usage) => '#touch button[data-usage="' + usage + '"]';
    const press = async (selector, holdFrames = 3) => {
      const b = await box(selector);
      await page.touchscreen.touchStart(b.x + b.width / 2, b.y + b.height / 2);
      await waitFrames(holdFrames);
      await page.touchscreen.touchEnd();
    };
    const swipe = async (dy) => {
      const b = await box('#screen');
      const x = b.x + b.width / 2, y = b.y + b.height / 2 - dy / 2;
      await page.touchscreen.touchStart(x, y);
      for (let i = 1; i <= 5; ++i) await page.touchscreen.touchMove(x + i, y + (dy * i) / 5);
      await page.touchscreen.touchEnd();
    };

    // The picture across the width, 4:3; the keys under it, each at least 44 CSS pixels a side.
    const layout = await page.evaluate(() => {
      const screen = document.getElementById('screen').getBoundingClientRect();
      const keys = [...document.querySelectorAll('#touch button')].map((b) => {
        const r = b.getBoundingClientRect();
        return { label: b.getAttribute('aria-label'), width: r.width, height: r.height, top: r.top };
      });
      return { width: innerWidth, screen: { width: screen.width, height: screen.height, bottom: screen.bottom }, keys };
    });
    if (Math.abs(layout.screen.width - layout.width) > 1 || Math.abs(layout.screen.height - layout.screen.width * 3 / 4) > 1) {
      h.fail('the picture is ' + layout.screen.width + 'x' + layout.screen.height + ' on a ' + layout.width + ' px wide phone');
    }
    if (layout.keys.length !== 10) h.fail(layout.keys.length + ' on-screen keys');
    for (const k of layout.keys) {
      if (k.width < 44 || k.height < 44 || k.top < layout.screen.bottom) h.fail('on-screen key ' + JSON.stringify(k));
    }

    await waitFrames(20);
    const settled = await page.evaluate(() => window.lystran.trace.length);
    await swipe(-120);  // up: the next page
    await waitPage(2);
    await waitFrames(200);
    await swipe(120);   // down: the page before
    await waitPage(1);
    await waitFrames(200);
    await press(button(81));
    await waitPage(2);
    await waitFrames(200);
    await press(button(82));
    await waitPage(1);
    await waitFrames(200);
    await press(button(87));  // speed +
    await waitFrames(10);
    await press(button(81));
    await waitPage(2);
    await waitFrames(200);
    await press(button(86));  // speed - twice
    await waitFrames(10);
    await press(button(86));
    await waitFrames(10);
    await press(button(82));
    await waitPage(1);
    await waitFrames(400);
    const records = (await page.evaluate(() => window.lystran.trace)).slice(settled).map((l) => JSON.parse(l));
    const got = h.turns(records);
    if (JSON.stringify(got) !== JSON.stringify(expectedTurns)) {
      h.fail('turns of ' + JSON.stringify(got) + ' frames from touches, ' + JSON.stringify(expectedTurns) + ' by the recorder');
    }

    // F, then the next page comes centred.
    await press(button(9));
    await waitFrames(10);
    await press(button(81));
    await waitPage(2);
    if ((await h.pageText(page)) !== doc.page(2, true)) h.fail('after F, page 2 is not centred:\n' + (await h.pageText(page)));
    await waitFrames(200);

    // R held for 40 frames sweeps the red of the text colour as a held key does.
    const before = await page.evaluate(() => window.lystran.trace.length);
    await press(button(21), 40);
    await waitFrames(5);
    const sweep = (await page.evaluate(() => window.lystran.trace)).slice(before).map((l) => JSON.parse(l).dac7[0]);
    let longest = 0, run = 0;
    for (let i = 1; i < sweep.length; ++i) {
      run = sweep[i] !== sweep[i - 1] ? run + 1 : 0;
      longest = Math.max(longest, run);
    }
    if (longest < 30) h.fail('holding R for 40 frames changed the red in at most ' + longest + ' frames in a row');

    // Full screen and back, then Esc leaves.
    const fullscreen = '#touch .fullscreen-toggle';
    await press(fullscreen, 1);
    await page.waitForFunction(() => document.fullscreenElement === document.getElementById('app'), { timeout: 10000 })
      .catch(() => h.fail('the full-screen key did not make the page full screen'));
    await press(fullscreen, 1);
    await page.waitForFunction(() => !document.fullscreenElement, { timeout: 10000 })
      .catch(() => h.fail('the full-screen key did not leave full screen'));
    const esc = await box(button(41));
    await page.touchscreen.touchStart(esc.x + esc.width / 2, esc.y + esc.height / 2);
    await page.waitForFunction(() => window.lystran.state !== 'running', { timeout: 20000 });
    await page.touchscreen.touchEnd();
    const end = await page.evaluate(() => ({ state: window.lystran.state, report: window.lystran.report,
      farewell: !document.getElementById('farewell').hidden }));
    if (end.state !== 'ended' || !end.report.ended || !end.farewell) h.fail('the Esc key: ' + JSON.stringify(end));

    // Turned sideways the picture spans the height.
    await page.emulate(needs.puppeteer.KnownDevices['iPhone 13 landscape']);
    await page.waitForFunction(() => Math.abs(document.getElementById('screen').getBoundingClientRect().height - innerHeight) <= 1,
      { timeout: 10000 }).catch(async () => h.fail('in landscape the picture is ' +
        JSON.stringify(await box('#screen')) + ' in ' + JSON.stringify(await page.evaluate(() => [innerWidth, innerHeight]))));

    if (!process.exitCode) console.log('ok: swipes and on-screen keys, turns ' + JSON.stringify(got) + ', red swept ' + longest + ' frames');
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
