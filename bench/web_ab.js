// Two or more builds of the web page side by side: each round opens every site once for each run
// below, in turn, in one headless Chromium, so a machine whose speed changes by the minute weighs
// on all of them alike. Prints the median and the fastest of each, in ms from the program's start
// to its end (virtual clock).
// usage: node bench/web_ab.js ROUNDS SITE SITE...
'use strict';
const h = require('../tests/web/harness');

const [rounds, ...sites] = [Number(process.argv[2]), ...process.argv.slice(3)];
// bench/web_bench.js's script: a page turn every 200 frames at all four speeds, colour sweeps.
const kScript = (() => {
  const groups = [];
  for (let i = 0; i < 150; ++i) {
    const f = 60 + 200 * i;
    groups.push(f + ':' + (i % 4 === 3 ? 'kp+' : i % 8 === 7 ? 'kp-' : i % 10 < 6 ? 'down/2' : 'up/2'));
    if (i % 5 === 0) groups.push((f + 100) + ':' + 'rgb'[i % 3] + '/20');
  }
  return groups.join(' ');
})();
const kRuns = {
  'idle, 100,000 frames': '?frames=100000',
  'turning, 30,000 frames': '?frames=30000&keys=' + encodeURIComponent(kScript),
  'idle, 2,000 frames': '?frames=2000',
};

const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];

(async () => {
  if (!(rounds > 0) || sites.length < 2) throw new Error('usage: node bench/web_ab.js ROUNDS SITE SITE...');
  const needs = h.requirements(sites[0]);
  const servers = await Promise.all(sites.map((site) => h.serve(site)));
  const browser = await h.launch(needs);
  const times = Object.fromEntries(Object.keys(kRuns).map((run) => [run, sites.map(() => [])]));
  try {
    for (let round = 0; round < rounds; ++round) {
      for (const [run, query] of Object.entries(kRuns)) {
        for (let i = 0; i < sites.length; ++i) {
          const { page } = await h.openAndFinish(browser, servers[i].url + query, 120000);
          times[run][i].push(await page.evaluate(() => window.lystran.endedMs - window.lystran.startedMs));
          await page.close();
        }
      }
    }
  } finally {
    await browser.close();
    servers.forEach((server) => server.close());
  }
  for (const [run, perSite] of Object.entries(times)) {
    console.log(run);
    perSite.forEach((t, i) => console.log('  ' + sites[i] + ': median ' + median(t).toFixed(1) + ' ms, fastest ' +
                                         Math.min(...t).toFixed(1) + ' ms'));
  }
})().catch((e) => { console.error('web a/b: ' + (e.stack || e)); process.exitCode = 1; });
