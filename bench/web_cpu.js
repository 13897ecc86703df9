// The CPU time of a headless Chromium, process by process, from /proc: the browser process and
// every process below it, each under its --type (renderer, gpu-process, utility, ...; the browser
// itself is "browser"). sample() takes a reading, shares() turns two readings into the share of a
// core each type used in between, and "all" for the sum.
//
// Shares are taken process by process: a process is known by its pid and its start time (a pid
// can come back for another process). One that started in between counts from zero; one that
// ended in between counts nothing (its last seconds are lost with it, and subtracting its total
// would take a closed page's whole life off the others: a renderer of a page just closed can
// linger for seconds). shares().ended says how many ended, so a reading across one can be told.
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');

const kTick = Number(childProcess.execFileSync('getconf', ['CLK_TCK']).toString().trim());

function stat(pid) {
  const text = fs.readFileSync('/proc/' + pid + '/stat', 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { parent: Number(fields[1]), seconds: (Number(fields[11]) + Number(fields[12])) / kTick, started: fields[19] };
}

function typeOf(pid) {
  // A child rewrites its command line as one string of words (its process title).
  const type = /(?:^|[\s\0])--type=([\w-]+)/.exec(fs.readFileSync('/proc/' + pid + '/cmdline', 'utf8'));
  if (!type) return 'browser';
  return type[1] === 'gpu-process' ? 'gpu' : type[1];
}

// CPU seconds by thread name (a process's threads of one name summed: a pool's workers).
function threadsOf(pid) {
  const threads = {};
  let tids = [];
  try {
    tids = fs.readdirSync('/proc/' + pid + '/task');
  } catch (e) {
    return threads;
  }
  for (const tid of tids) {
    try {
      const name = fs.readFileSync('/proc/' + pid + '/task/' + tid + '/comm', 'utf8').trim().replace(/\d+$/, '');
      threads[name] = (threads[name] || 0) + stat(pid + '/task/' + tid).seconds;
    } catch (e) { /* gone */ }
  }
  return threads;
}

// The processes of the browser `root` and its descendants: key (pid and start) -> { pid, type,
// seconds }; `at` in seconds.
function sample(root) {
  const processes = new Map();
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      processes.set(Number(p), stat(p));
    } catch (e) { /* gone */ }
  }
  const byProcess = new Map();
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
    byProcess.set(pid + '@' + info.started, { pid, type, seconds: info.seconds, threads: threadsOf(pid) });
  }
  return { at: Number(process.hrtime.bigint()) / 1e9, byProcess };
}

// Share of a core by type between two samples, plus "all"; `processes` lists each process that
// used any ({ pid, type, share, threads: { name: share } }, the busiest first) and `ended` counts those that went.
function shares(a, b) {
  const wall = b.at - a.at;
  const out = {};
  const processes = [];
  let all = 0;
  for (const [key, now] of b.byProcess) {
    const then = a.byProcess.get(key);
    const used = now.seconds - (then ? then.seconds : 0);
    out[now.type] = (out[now.type] || 0) + used / wall;
    all += used;
    if (used > 0) {
      const threads = {};
      for (const [name, seconds] of Object.entries(now.threads)) {
        const share = (seconds - (then && then.threads[name] || 0)) / wall;
        if (share > 0) threads[name] = share;
      }
      processes.push({ pid: now.pid, type: now.type, share: used / wall, threads });
    }
  }
  out.all = all / wall;
  processes.sort((x, y) => y.share - x.share);
  Object.defineProperty(out, 'processes', { value: processes });
  Object.defineProperty(out, 'ended', { value: [...a.byProcess.keys()].filter((k) => !b.byProcess.has(k)).length });
  return out;
}

module.exports = { sample, shares };
