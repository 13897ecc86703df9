// The site without a network after one visit: the service worker keeps every file of the site, the
// page starts again and runs from that copy once the server is gone, with or without settings in
// the address; a new build (a new sw.js) replaces the copy, old files and all. The web app
// manifest names the program, shows it full screen and has icons that load, so browsers can
// install it (Chromium says what would stop it).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

(async () => {
  const s = h.settings();
  const needs = h.requirements(s.site);
  const files = fs.readFileSync(path.join(s.site, 'sw.js'), 'utf8').match(/const kFiles = \[([^\]]*)\]/)[1]
    .split(',').map((f) => f.trim().replace(/^['"]|['"]$/g, '')).filter((f) => f);
  const expected = fs.readdirSync(s.site, { recursive: true })
    .filter((f) => f !== 'sw.js' && fs.statSync(path.join(s.site, f)).isFile());
  if (files.length !== expected.length + 1 || !expected.every((f) => files.includes(f))) {
    h.fail('sw.js keeps ' + JSON.stringify(files) + ', the site has ' + JSON.stringify(expected));
  }
  let server = await h.serve(s.site);
  const url = server.url;
  const browser = await h.launch(needs);
  try {
    const page = await browser.newPage();
    const messages = [];
    page.on('console', (m) => messages.push(m.text()));
    await page.goto(url);
    await page.waitForFunction(() => window.lystran.state === 'running', { timeout: 20000 });
    const cached = () => page.evaluate(async () => {
      const names = await caches.keys();
      const counts = {};
      for (const name of names) counts[name] = (await (await caches.open(name)).keys()).length;
      return counts;
    });
    await page.waitForFunction(async (n) => {
      const names = await caches.keys();
      return names.length === 1 && (await (await caches.open(names[0])).keys()).length === n &&
        navigator.serviceWorker.controller !== null;
    }, { timeout: 20000, polling: 100 }, files.length).catch(async () => {
      throw new Error('the site was not kept: caches ' + JSON.stringify(await cached()) + '\n' + messages.join('\n'));
    });

    // No server any more.
    await server.close();
    const reachable = await fetch(url).then(() => true, () => false);
    if (reachable) throw new Error('the server still answers');
    for (const query of ['', '?frames=300&keys=60:down']) {
      const label = 'offline' + (query ? ' with ' + query : '');
      await page.goto(url + query);
      await page.waitForFunction(() => window.lystran.firstGraphicsFrameMs !== null &&
        document.getElementById('page-text').textContent.startsWith('Page '), { timeout: 20000 }).catch(async () => {
        h.fail(label + ': the page ' + JSON.stringify(await page.evaluate(() => [window.lystran.state, window.lystran.error])));
      });
    }
    const end = await page.waitForFunction(() => window.lystran.state === 'ended', { timeout: 20000 }).then(
      () => page.evaluate(() => document.getElementById('page-text').textContent.split('\n')[0]), () => null);
    if (!/^Page 2 of/.test(end || '')) h.fail('offline, the scripted run ended on ' + end);

    // A new build: another sw.js and another licence file. The next visit brings the new service
    // worker, which replaces the copy; the visit after it gets the new files.
    const sw = fs.readFileSync(path.join(s.site, 'sw.js'), 'utf8').replace(/const kVersion = '[^']*'/, "const kVersion = 'anewbuild'");
    server = await h.serve(s.site, [], { 'sw.js': Buffer.from(sw), 'default8x16.psf.copyright': Buffer.from('A NEW BUILD\n') },
      { port: Number(new URL(url).port) });
    await page.goto(url);
    await page.waitForFunction(async () => {
      const names = await caches.keys();
      return names.length === 1 && names[0] === 'lystran-anewbuild';
    }, { timeout: 20000, polling: 100 }).catch(async () => h.fail('a new build left the caches ' + JSON.stringify(await cached())));
    await page.goto(url);
    await page.waitForFunction(() => window.lystran.state === 'running', { timeout: 20000 });
    const licence = await page.evaluate(() => fetch('default8x16.psf.copyright').then((r) => r.text()));
    if (licence !== 'A NEW BUILD\n') h.fail('after a new build the site still gives ' + JSON.stringify(licence.slice(0, 40)));

    // Installable: the manifest and its icons.
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel=manifest]');
      const m = await (await fetch(link.href)).json();
      const icons = await Promise.all(m.icons.map(async (i) => {
        const r = await fetch(new URL(i.src, link.href));
        return { src: i.src, sizes: i.sizes, ok: r.ok && /^image\//.test(r.headers.get('Content-Type') || '') };
      }));
      return { name: m.name, display: m.display, start: m.start_url, icons };
    });
    if (manifest.name !== 'Lystran' || manifest.display !== 'fullscreen' || !manifest.start ||
        manifest.icons.length < 3 || !manifest.icons.every((i) => i.ok)) {
      h.fail('the manifest: ' + JSON.stringify(manifest));
    }
    if (needs.kind === 'chromium') {
      const session = await page.createCDPSession();
      const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
      if (installabilityErrors.length) h.fail('Chromium would not install the page: ' + JSON.stringify(installabilityErrors));
    }
    if (!process.exitCode) console.log('ok: ' + files.length + ' files kept, the page offline, a new build replacing them, installable');
  } finally {
    await browser.close();
    await server.close();
  }
})().catch((e) => { h.fail(e.stack || String(e)); });
