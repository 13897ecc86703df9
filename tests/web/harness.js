// What the browser tests share: finding Chromium, serving the site from 127.0.0.1, opening the page
// in headless Chromium (puppeteer-core over the DevTools protocol), and running the recorder.
//
// A test that cannot run here (no site built, no Chromium, no puppeteer-core) exits with 77, which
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

// --site DIR --recorder FILE --document FILE, from ctest (or by hand).
function settings() {
  const args = process.argv.slice(2);
  const out = {};
  for (let i = 0; i + 1 < args.length; i += 2) out[args[i].replace(/^--/, '')] = args[i + 1];
  return out;
}

function findChromium() {
  const chosen = process.env.CHROMIUM;
  if (chosen) return fs.existsSync(chosen) ? chosen : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}

function requirements(site) {
  if (!site || !fs.existsSync(path.join(site, 'index.html'))) {
    skip('the web site is not built (' + site + '/index.html is missing: Emscripten absent?)');
  }
  const chromium = findChromium();
  if (!chromium) skip('Chromium not found (install the Debian package chromium, or set CHROMIUM)');
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch (e) {
    skip('puppeteer-core is not installed (npm ci in tests/web, which the web_npm_packages test runs)');
  }
  return { chromium, puppeteer };
}

const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.txt': 'text/plain', '.psf': 'application/octet-stream' };

// A static server of `site` on 127.0.0.1; the names in `hidden` answer 404, as from a site that
// lacks them, and those in `replaced` (name -> bytes) answer with other content.
function serve(site, hidden = [], replaced = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(site, name);
    if (replaced[name]) {
      response.writeHead(200, { 'Content-Type': kTypes[path.extname(name)] || 'application/octet-stream' });
      response.end(replaced[name]);
      return;
    }
    if (hidden.includes(name) || !file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(name)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: 'http://127.0.0.1:' + server.address().port + '/', close: () => server.close() });
    });
  });
}

// Headless Chromium with nothing that reaches out to the network, in a profile of its own.
async function launch({ chromium, puppeteer }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lystran-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required', '--user-data-dir=' + profile];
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

// Opens the page and waits until its run has ended or failed.
async function openAndFinish(browser, url, timeoutMs = 60000) {
  const page = await browser.newPage();
  const messages = [];
  page.on('console', (m) => messages.push(m.text()));
  page.on('pageerror', (e) => messages.push('page error: ' + e.message));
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

module.exports = { settings, requirements, serve, launch, openAndFinish, record, differingPixels, fail, skip };
