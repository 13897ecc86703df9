// The CPU time of a headless Chromium, process by process, from /proc: the browser process and
// every process below it, each under its --type (renderer, gpu-process, utility, ...; the browser
// itself is "browser"). sample() takes a reading, shares() turns two readings into the share of a
// core each type used in between, and "all" for the sum.
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');

const kTick = Number(childProcess.execFileSync('getconf', ['CLK_TCK']).toString().trim());

function stat(pid) {
  const text = fs.readFileSync('/proc/' + pid + '/stat', 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { parent: Number(fields[1]), seconds: (Number(fields[11]) + Number(fields[12])) / kTick };
}

function typeOf(pid) {
  // A child rewrites its command line as one string of words (its process title).
  const type = /(?:^|[\s\0])--type=([\w-]+)/.exec(fs.readFileSync('/proc/' + pid + '/cmdline', 'utf8'));
  if (!type) return 'browser';
  return type[1] === 'gpu-process' ? 'gpu' : type[1];
}

// CPU seconds by process type of the browser `root` and its descendants; `at` in seconds.
function sample(root) {
  const processes = new Map();
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      processes.set(Number(p), stat(p));
    } catch (e) { /* gone */ }
  }
  const byType = {};
  for (const [pid, info] of processes) {
    let p = pid;
    for (let depth = 0; p > 1 && p !== root && depth < 10; ++depth) p = processes.has(p) ? processes.get(p).parent : 0;
    if (p !== root) continue;
    let type;
    try {
      type = typeOf(pid);
    } catch (e) {
      continue;
    }
    byType[type] = (byType[type] || 0) + info.seconds;
  }
  return { at: Number(process.hrtime.bigint()) / 1e9, byType };
}

// Share of a core by type between two samples, plus "all".
function shares(a, b) {
  const wall = b.at - a.at;
  const out = {};
  let all = 0;
  for (const type of Object.keys(b.byType).sort()) {
    const used = b.byType[type] - (a.byType[type] || 0);
    out[type] = used / wall;
    all += used;
  }
  out.all = all / wall;
  return out;
}

module.exports = { sample, shares };
