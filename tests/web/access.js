// The page from the keyboard alone and through a screen reader: the text of the page on screen in
// a polite live region (each page once, page 1 and page 2 as the program drew them, with the
// status panel's page number), Tab and Shift+Tab between the picture and the controls with a
// visible focus ring and no keys lost to the program meanwhile, the controls working from the
// keyboard, Alt+Enter to full screen with "Start again" inside it and clickable, and the links.
'use strict';
const h = require('./harness');

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const doc = h.documentPages(s.document);
  const server = await h.serve(s.site);
  const browser = await h.launch(needs);
  try {
    const { page, messages } = await h.loggedPage(browser);
    // Every text the live region held, in order.
    await page.evaluateOnNewDocument(() => {
      window.told = [];
      document.addEventListener('DOMContentLoaded', () => {
        const region = document.getElementById('page-text');
        new MutationObserver(() => { if (region.textContent) window.told.push(region.textContent); })
          .observe(region, { childList: true, characterData: true, subtree: true });
      });
    });
    await page.goto(server.url);
    const live = await page.evaluate(() => document.getElementById('page-text').getAttribute('aria-live'));
    if (live !== 'polite') h.fail('the page text region is aria-live=' + live);
    const frames = () => page.evaluate(() => window.lystran.frames);
    const waitFrames = async (n) => {
      const until = (await frames()) + n;
      await page.waitForFunction((u) => window.lystran.frames >= u, { timeout: 20000, polling: 20 }, until);
    };
    const waitPage = (n) => page.waitForFunction((prefix) =>
      document.getElementById('page-text').textContent.startsWith(prefix), { timeout: 20000, polling: 20 },
    'Page ' + n + ' of ').catch(async () => {
      throw new Error('the live region never told page ' + n + ': ' + JSON.stringify(await h.pageText(page)) +
                      '\n' + messages.join('\n'));
    });
    const tap = async (key) => {
      await page.keyboard.down(key);
      await waitFrames(2);
      await page.keyboard.up(key);
    };
    const focused = () => page.evaluate(() => document.activeElement && (document.activeElement.id ||
      document.activeElement.textContent.trim()));

    // Page 1 at the start, page 2 after a turn, each told once and never mixed.
    await waitPage(1);
    if ((await h.pageText(page)) !== doc.page(1)) {
      h.fail('page 1 in the live region:\n' + (await h.pageText(page)) + '\nexpected:\n' + doc.page(1));
    }
    if ((await focused()) !== 'screen') h.fail('at the start the focus is on ' + (await focused()) + ', not the picture');
    await tap('ArrowDown');
    await waitPage(2);
    if ((await h.pageText(page)) !== doc.page(2)) {
      h.fail('page 2 in the live region:\n' + (await h.pageText(page)) + '\nexpected:\n' + doc.page(2));
    }
    await waitFrames(30);
    const told = (await page.evaluate(() => window.told)).map(h.masked);
    if (told.length !== 2 || told[0] !== doc.page(1) || told[1] !== doc.page(2)) {
      h.fail('the live region told ' + told.length + ' texts: ' + told.map((t) => t.split('\n')[0]).join(', '));
    }

    // Tab to the controls and back; keys with a control focused are the control's.
    const ring = () => page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
    });
    await page.keyboard.press('Tab');
    if ((await focused()) !== 'fullscreen') h.fail('Tab from the picture reached ' + (await focused()));
    if (!(await ring())) h.fail('the focused button shows no focus ring');
    await page.keyboard.press('Tab');
    if ((await focused()) !== 'mute') h.fail('a second Tab reached ' + (await focused()));
    await page.keyboard.press('Enter');
    const muted = await page.evaluate(() => document.getElementById('mute').getAttribute('aria-pressed'));
    if (muted !== 'true') h.fail('Enter on the sound button left aria-pressed=' + muted);
    await page.keyboard.press('ArrowUp');
    await waitFrames(60);
    if (!(await h.pageText(page)).startsWith('Page 2 of')) h.fail('cursor up with the sound button focused turned the page');
    await page.keyboard.press('Tab');
    if ((await focused()) !== 'open') h.fail('a third Tab reached ' + (await focused()));
    if (!(await ring())) h.fail('the focused open-a-file button shows no focus ring');
    await page.keyboard.press('Tab');
    if ((await focused()) !== 'source') h.fail('a fourth Tab reached ' + (await focused()) + ' (the hidden file input is no stop)');
    await page.keyboard.down('Shift');
    for (let i = 0; i < 4; ++i) await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    if ((await focused()) !== 'screen') h.fail('Shift+Tab four times reached ' + (await focused()) + ', not the picture');
    if (!(await ring())) h.fail('the focused picture shows no focus ring');
    await tap('ArrowUp');
    await waitPage(1);

    // The links lead somewhere: the read-me (or the source) and the font's licence.
    const links = await page.evaluate(async () => Promise.all([...document.querySelectorAll('#links a')].map(async (a) => {
      const response = await fetch(a.href);
      return { href: a.getAttribute('href'), ok: response.ok, text: (await response.text()).slice(0, 4000) };
    })));
    if (links.length !== 2 || !links.every((l) => l.ok)) h.fail('links: ' + JSON.stringify(links.map((l) => [l.href, l.ok])));
    else if (!/GPL/.test(links[1].text)) h.fail('the font\'s licence link shows ' + links[1].text.slice(0, 80));
    const legend = await page.evaluate(() => {
      const e = document.getElementById('legend');
      return e.offsetHeight > 0 ? e.textContent : null;
    });
    if (!legend || !/Esc/.test(legend) || !/Tab/.test(legend)) h.fail('no legend of the keys below the picture: ' + legend);

    // Alt+Enter three times: full screen, with the farewell and "Start again" inside it.
    await waitFrames(200);  // the turn is over: Esc during a turn is lost
    for (let i = 0; i < 3; ++i) {
      await page.keyboard.down('Alt');
      await page.keyboard.press('Enter');
      await page.keyboard.up('Alt');
      await page.waitForFunction((on) => !!document.fullscreenElement === on, { timeout: 10000 }, i % 2 === 0)
        .catch(() => h.fail('Alt+Enter ' + (i + 1) + ' times: full screen is ' +
          (i % 2 === 0 ? 'off' : 'still on')));
    }
    // Esc from the page, not the keyboard: the browser's own Esc would leave full screen.
    await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      for (const type of ['keydown', 'keyup']) canvas.dispatchEvent(new KeyboardEvent(type, { code: 'Escape', bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => window.lystran.state !== 'running', { timeout: 20000 });
    const again = await page.evaluate(() => {
      const button = document.getElementById('again');
      const box = button.getBoundingClientRect();
      const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return { state: window.lystran.state, fullscreen: !!document.fullscreenElement,
        inside: !!document.fullscreenElement && document.fullscreenElement.contains(button),
        hit: hit === button, focused: document.activeElement === button, told: document.getElementById('page-text').textContent };
    });
    if (again.state !== 'ended' || !again.fullscreen || !again.inside || !again.hit) {
      h.fail('after Esc in full screen: ' + JSON.stringify(again));
    }
    if (!again.focused) h.fail('"Start again" does not have the focus after the farewell');
    if (again.told !== '') h.fail('the live region still tells a page after the farewell: ' + again.told.slice(0, 40));
    await page.click('#again');
    await page.waitForFunction(() => window.lystran.state === 'running', { timeout: 10000 });
    await waitPage(1);
    if ((await focused()) !== 'screen') h.fail('after "Start again" the focus is on ' + (await focused()));

    // The sound stays off for the next visit.
    await page.reload();
    await page.waitForFunction(() => window.lystran && window.lystran.state === 'running', { timeout: 20000 });
    const still = await page.evaluate(() => document.getElementById('mute').textContent);
    if (still !== 'Sound: off') h.fail('after a reload the sound button says ' + still);

    // On the virtual clock the pages go by faster than the page gets control: the live region
    // holds the page the run stopped on (turned to 3, back to 2), handed over at the end.
    await page.goto(server.url + '?frames=1500&keys=' + encodeURIComponent('60:down 400:down 800:up'));
    await page.waitForFunction(() => window.lystran && window.lystran.state !== 'running' && window.lystran.state !== 'loading',
      { timeout: 20000 });
    const virtual = await page.evaluate(() => ({ state: window.lystran.state }));
    if (virtual.state !== 'ended') h.fail('the virtual-clock run: ' + virtual.state + '\n' + messages.join('\n'));
    if ((await h.pageText(page)) !== doc.page(2)) {
      h.fail('after the virtual-clock run the live region holds:\n' + (await h.pageText(page)) + '\nexpected:\n' + doc.page(2));
    }

    if (!process.exitCode) console.log('ok: pages 1 and 2 told once each, the last page of a virtual-clock run, Tab and Shift+Tab, the controls, full screen, links');
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
