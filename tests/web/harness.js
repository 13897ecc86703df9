// What the browser tests share: finding the browser, serving the site from 127.0.0.1, opening the
// page in it headless (puppeteer-core: Chromium over the DevTools protocol, or with --browser
// firefox, Firefox over WebDriver BiDi), and running the recorder.
//
// A test that cannot run here (no site built, no browser, no puppeteer-core) exits with 77, which
// ctest reports as skipped, after saying what is missing; under CI=true it fails instead: a CI run
// that leaves the browser out has not tested it.
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const kSkip = 77;

function skip(reason) {
  if (process.env.CI === 'true') {
    console.log('FAILED: ' + reason + ' (CI=true: the browser tests may not be skipped)');
    process.exit(1);
  }
  console.log('SKIPPED: ' + reason);
  process.exit(kSkip);
}

function fail(message) {
  console.error('FAILED: ' + message);
  process.exitCode = 1;
}

// --site DIR --recorder FILE --document FILE [--browser chromium|firefox], from ctest (or by hand).
function settings() {
  const args = process.argv.slice(2);
  const out = {};
  for (let i = 0; i + 1 < args.length; i += 2) out[args[i].replace(/^--/, '')] = args[i + 1];
  return out;
}

const kBrowsers = {
  chromium: { variable: 'CHROMIUM', names: ['chromium', 'chromium-browser'], package: 'chromium' },
  firefox: { variable: 'FIREFOX', names: ['firefox-esr', 'firefox'], package: 'firefox-esr' },
};

function findBrowser(kind) {
  const chosen = process.env[kBrowsers[kind].variable];
  if (chosen) return fs.existsSync(chosen) ? chosen : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of kBrowsers[kind].names) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}

// The site, the browser (--browser, Chromium by default) and puppeteer-core, or a skip.
function requirements(site, kind = settings().browser || 'chromium') {
  if (!kBrowsers[kind]) throw new Error('--browser: ' + kind + ' is not one of ' + Object.keys(kBrowsers).join(', '));
  if (!site || !fs.existsSync(path.join(site, 'index.html'))) {
    skip('the web site is not built (' + site + '/index.html is missing: Emscripten absent?)');
  }
  const executable = findBrowser(kind);
  if (!executable) {
    skip(kind + ' not found (install the Debian package ' + kBrowsers[kind].package + ', or set ' +
         kBrowsers[kind].variable + ')');
  }
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch (e) {
    skip('puppeteer-core is not installed (npm ci in tests/web, which the web_npm_packages test runs)');
  }
  return { kind, executable, chromium: kind === 'chromium' ? executable : null, puppeteer };
}

const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.txt': 'text/plain', '.psf': 'application/octet-stream', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json', '.md': 'text/markdown; charset=utf-8',
  '.copyright': 'text/plain; charset=utf-8', '': 'text/plain; charset=utf-8' };

// A static server of `site` on 127.0.0.1; the names in `hidden` answer 404, as from a site that
// lacks them, those in `replaced` (name -> bytes) answer with other content, and those in
// `stalled` never answer. `port` serves on a port chosen before (the same origin again). Files
// carry their modification time and a request that has the file as it is gets 304, as from an
// ordinary static server, so the browser's cache can work as it does on the web.
function serve(site, hidden = [], replaced = {}, { stalled = [], port = 0 } = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(site, name);
    if (stalled.includes(name)) return;
    if (replaced[name]) {
      response.writeHead(200, { 'Content-Type': kTypes[path.extname(name)] || 'application/octet-stream',
        'Content-Length': replaced[name].length });
      response.end(replaced[name]);
      return;
    }
    if (hidden.includes(name) || !file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    const modified = new Date(Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000);
    const since = Date.parse(request.headers['if-modified-since'] || '');
    if (!Number.isNaN(since) && modified.getTime() <= since) {
      response.writeHead(304, { 'Last-Modified': modified.toUTCString() });
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(name)] || 'application/octet-stream',
      'Content-Length': fs.statSync(file).size, 'Last-Modified': modified.toUTCString() });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      resolve({ url: 'http://127.0.0.1:' + server.address().port + '/', port: server.address().port,
        // Ends every connection too: a browser's kept-alive one would keep the site reachable.
        close: () => new Promise((done) => {
          server.close(done);
          server.closeAllConnections();
        }) });
    });
  });
}

// The headless browser with nothing that reaches out to the network, in a profile of its own;
// `extra` adds command-line switches (Chromium's).
async function launch(needs, extra = []) {
  if (needs.kind === 'firefox') return launchFirefox(needs);
  const { chromium, puppeteer } = needs;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lystran-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required', '--user-data-dir=' + profile, ...extra];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args,
    defaultViewport: { width: 1024, height: 768 }, pipe: true });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Firefox over WebDriver BiDi; puppeteer gives it a profile of its own and removes it at the end.
async function launchFirefox({ executable, puppeteer }) {
  return puppeteer.launch({ browser: 'firefox', executablePath: executable, headless: true,
    defaultViewport: { width: 1024, height: 768 },
    extraPrefsFirefox: {
      'media.autoplay.default': 0,                 // the beep needs no click first
      'media.autoplay.blocking_policy': 0,
      'app.update.enabled': false, 'browser.shell.checkDefaultBrowser': false,
      'datareporting.policy.dataSubmissionEnabled': false, 'toolkit.telemetry.enabled': false,
      'network.captive-portal-service.enabled': false, 'network.connectivity-service.enabled': false,
      'extensions.update.enabled': false, 'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false, 'browser.newtabpage.enabled': false,
    } });
}

// A tab (from `newPage`, by default a plain one) and what its page said on the console and threw,
// to show when a check fails.
async function loggedPage(browser, newPage = () => browser.newPage()) {
  const page = await newPage();
  const messages = [];
  page.on('console', (m) => messages.push(m.text()));
  page.on('pageerror', (e) => messages.push('page error: ' + e.message));
  return { page, messages };
}

// Opens the page (in a tab from `newPage`, by default a plain one) and waits until its run has
// ended or failed.
async function openAndFinish(browser, url, timeoutMs = 60000, newPage = () => browser.newPage()) {
  const { page, messages } = await loggedPage(browser, newPage);
  await page.goto(url);
  await page.waitForFunction(() => window.lystran && window.lystran.state !== 'loading' &&
    window.lystran.state !== 'running', { timeout: timeoutMs, polling: 50 }).catch((e) => {
    throw new Error(e.message + '\n' + messages.join('\n'));
  });
  return { page, messages };
}

// Runs lystran-record in a scratch folder holding `document` (or no document at all) and returns
// its report, trace lines and the PNG files it wrote. With `personsFile` it shows that file
// (--document) instead, and its standard error is kept.
function record(recorder, document, args, { personsFile } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lystran-record-'));
  if (document && !personsFile) fs.copyFileSync(document, path.join(dir, 'nolt.txt'));
  const source = personsFile ? ['--document', personsFile] : ['--dir', dir];
  const result = childProcess.spawnSync(recorder, [...source, '--trace', path.join(dir, 'trace.jsonl'), ...args],
    { cwd: dir, encoding: 'utf8' });
  if (result.status !== 0) throw new Error('lystran-record failed: ' + result.stderr);
  const trace = fs.readFileSync(path.join(dir, 'trace.jsonl'), 'utf8').split('\n').filter((l) => l);
  return { dir, report: result.stdout.trim(), trace, stderr: result.stderr,
    png: (name) => fs.readFileSync(path.join(dir, name)),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// How many pixels of the canvas frame `number` differ from the PNG (decoded by the browser itself,
// without colour management), or a description of a size mismatch.
async function differingPixels(page, number, png) {
  return page.evaluate(async (n, base64) => {
    const shot = window.lystran.shots[n];
    if (!shot) return 'frame ' + n + ' was not kept';
    const blob = await (await fetch('data:image/png;base64,' + base64)).blob();
    const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    if (bitmap.width !== shot.width || bitmap.height !== shot.height) {
      return 'size ' + shot.width + 'x' + shot.height + ' on the canvas, ' + bitmap.width + 'x' + bitmap.height + ' in the PNG';
    }
    const scratch = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = scratch.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const expected = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let differing = 0;
    for (let i = 0; i < expected.length; i += 4) {
      if (expected[i] !== shot.data[i] || expected[i + 1] !== shot.data[i + 1] || expected[i + 2] !== shot.data[i + 2]) ++differing;
    }
    return differing;
  }, number, png.toString('base64'));
}

// Runs of consecutive graphics frames whose display start moved from the frame before's: the
// slides of the page turns, from trace records.
function turns(records) {
  const graphics = records.filter((r) => r.mode === '12h');
  const runs = [];
  let run = 0;
  for (let i = 1; i < graphics.length; ++i) {
    if (graphics[i].start !== graphics[i - 1].start) ++run;
    else if (run) { runs.push(run); run = 0; }
  }
  return runs;
}

// The viewer's pages of `document` (a file), as the program lays them out: 19 lines a page, each
// cut to 79 columns, left-aligned or centred, trailing blanks dropped. Characters outside printable
// ASCII read as '?', as masked() makes of the page's text, which holds their Unicode forms.
const kRowsPerPage = 19, kRowWidth = 79;
function documentPages(document) {
  const bytes = fs.readFileSync(document);
  const lines = [];
  let line = [];
  for (let i = 0; i < bytes.length; ++i) {
    if (bytes[i] === 0x0d && bytes[i + 1] === 0x0a) { lines.push(line); line = []; ++i; } else line.push(bytes[i]);
  }
  if (line.length) lines.push(line);
  const text = (codes) => String.fromCharCode(...codes.map((c) => (c >= 0x20 && c < 0x7f ? c : 0x3f)));
  const pages = Math.floor((lines.length + 1) / kRowsPerPage) + 1;
  return {
    pages,
    // Page `n` (1-based) as its "Page n of m" line and rows.
    page(n, centred = false) {
      const rows = [];
      for (let i = 0; i < kRowsPerPage; ++i) {
        const l = text(lines[(n - 1) * kRowsPerPage + i] || []);
        const pad = centred && l.length < kRowWidth ? Math.floor((kRowWidth - l.length) / 2) : 0;
        rows.push((' '.repeat(pad) + l).slice(0, kRowWidth).replace(/ +$/, ''));
      }
      return ['Page ' + n + ' of ' + pages, ...rows].join('\n');
    },
  };
}
function masked(text) { return text.replace(/[^\n\x20-\x7e]/g, '?'); }

// The text of the page on screen that the page keeps for screen readers, masked.
function pageText(page) {
  return page.evaluate(() => document.getElementById('page-text').textContent).then(masked);
}

module.exports = { settings, requirements, serve, launch, loggedPage, openAndFinish, record, differingPixels, fail, skip,
  turns, documentPages, masked, pageText };
