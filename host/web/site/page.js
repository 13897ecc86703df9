// The page around the viewer: fetches the document and the font, runs the program (viewer.js),
// shows its frames on the canvas, feeds it the keyboard, sounds its beeps and shows the farewell.
//
// Without settings in the address the viewer runs on the real clock with the keyboard. With
// ?frames=N and/or ?keys=SCRIPT (the recorder's key syntax) it runs on the virtual clock, like the
// recorder; ?shots=F,F,... keeps those frames as they were on the canvas. window.lystran holds what
// a run gave: its trace lines, its report, the kept frames.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const deterministic = params.has('frames') || params.has('keys');
  const canvas = document.getElementById('screen');
  // ?screen=webgl or ?screen=2d chooses how the canvas is drawn (screen.js); by default WebGL on a
  // GPU, else 2D.
  const screen = LystranScreen.create(canvas, { use: params.get('screen') || undefined });
  const stage = document.getElementById('stage');
  const message = document.getElementById('message');
  const farewell = document.getElementById('farewell');
  const farewellText = document.getElementById('farewell-text');
  const again = document.getElementById('again');
  const fullscreenButton = document.getElementById('fullscreen');

  const kTraceKept = 200000;  // the newest trace lines a long real-time run keeps
  const kKeyReleased = 0x100;
  const kSpeakerHz = 1193182 / 1331;
  const kSpeakerSeconds = 0.12;

  let finishRun = null;
  const lystran = (window.lystran = {
    mode: deterministic ? 'deterministic' : 'realtime',
    state: 'loading',  // loading, running, ended, failed
    trace: [],         // the recorder's trace lines, one a frame (written when read)
    traceDropped: 0,   // the oldest lines of a long run, no longer kept
    frames: 0,         // frames shown so far
    report: null,      // the recorder's report, parsed; reportText as the program wrote it
    reportText: null,
    shots: {},         // frame number (and 'last') -> ImageData read back from the canvas
    error: null,
    screen: screen.kind, // how the canvas is drawn: 'webgl' or '2d' (screen.js)
    handed: screen.handed, // { pictures, bytes } that went to the canvas
    firstGraphicsFrameMs: null,  // performance.now() at the first 640x480 frame on the canvas
    startedMs: null,   // performance.now() as the program started and ended
    endedMs: null,
    done: null,        // a promise, settled when the run has ended or failed
  });
  function newRun() {
    lystran.done = new Promise((resolve) => { finishRun = resolve; });
  }
  newRun();

  // KeyboardEvent.code -> USB HID keyboard usage; the program's set-1 table takes it from there.
  const kUsages = { Enter: 0x28, Escape: 0x29, Backspace: 0x2a, Tab: 0x2b, Space: 0x2c,
    Minus: 0x2d, Equal: 0x2e, BracketLeft: 0x2f, BracketRight: 0x30, Backslash: 0x31,
    Semicolon: 0x33, Quote: 0x34, Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38,
    CapsLock: 0x39, ScrollLock: 0x47, Insert: 0x49, Home: 0x4a, PageUp: 0x4b, Delete: 0x4c,
    End: 0x4d, PageDown: 0x4e, ArrowRight: 0x4f, ArrowLeft: 0x50, ArrowDown: 0x51, ArrowUp: 0x52,
    NumLock: 0x53, NumpadDivide: 0x54, NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57,
    NumpadEnter: 0x58, NumpadDecimal: 0x63, IntlBackslash: 0x64,
    ControlLeft: 0xe0, ShiftLeft: 0xe1, AltLeft: 0xe2, ControlRight: 0xe4, ShiftRight: 0xe5,
    AltRight: 0xe6 };
  for (let i = 0; i < 26; ++i) kUsages['Key' + String.fromCharCode(65 + i)] = 0x04 + i;
  for (let i = 1; i <= 9; ++i) kUsages['Digit' + i] = 0x1d + i;
  kUsages.Digit0 = 0x27;
  for (let i = 1; i <= 9; ++i) kUsages['Numpad' + i] = 0x58 + i;
  kUsages.Numpad0 = 0x62;

  const keys = [];        // events for the program: usage, | kKeyReleased for a release
  const held = new Set(); // usages whose press the program got
  let sleeper = null;

  // The browser keeps its own shortcuts: anything with Ctrl or the system key, the function keys
  // (none of which the page takes), and Alt with the arrows (history).
  function browsersKey(event) {
    if (event.ctrlKey && event.code !== 'ControlLeft' && event.code !== 'ControlRight') return true;
    if (event.metaKey) return true;
    if (event.altKey && (event.code === 'ArrowLeft' || event.code === 'ArrowRight' || event.code === 'Home')) return true;
    return false;
  }

  function send(event) {
    keys.push(event);
    if (sleeper && sleeper.wakeOnKey) sleeper.finish();
  }

  function onKeyDown(event) {
    if (lystran.state !== 'running' || browsersKey(event)) return;
    const usage = kUsages[event.code];
    if (usage === undefined) return;
    event.preventDefault();
    if (event.code === 'Enter' && event.altKey && !event.repeat) toggleFullscreen();
    if (event.repeat) return;  // the PC keyboard's own repeat is not what the program reads
    ensureAudio();
    held.add(usage);
    send(usage);
  }

  function onKeyUp(event) {
    const usage = kUsages[event.code];
    if (usage === undefined || !held.has(usage)) return;
    event.preventDefault();
    held.delete(usage);
    if (lystran.state === 'running') send(usage | kKeyReleased);
  }

  // Keys let go while the page had no focus never send a keyup: release them now.
  function releaseAll() {
    for (const usage of held) if (lystran.state === 'running') send(usage | kKeyReleased);
    held.clear();
  }

  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.addEventListener('blur', releaseAll);

  // Control goes back to the page for `ms`. Timers count whole milliseconds: a timer is set for
  // the next whole millisecond at or after the deadline (a wait ends up to a millisecond late,
  // which the machine makes up; a frame's trace time shows it), never before it, so no wait
  // spins through the last fraction. And a timer set while a timer's task runs (as every wait
  // after the first is) waits at least 4 ms once such tasks are nested deep enough: a shorter
  // wait sets its timer from a message-loop turn, which is not a timer's task.
  const channel = new MessageChannel();
  const posted = [];
  channel.port1.onmessage = () => { const f = posted.shift(); if (f) f(); };
  function post(f) { posted.push(f); channel.port2.postMessage(0); }
  const kNestedTimerMs = 4;
  const kOnTimeMs = 0.05;  // what is left of a wait this close to its end, the machine spins through

  function sleep(ms, wakeOnKey, wakeUp) {
    const until = performance.now() + ms;
    const s = { wakeOnKey, timer: 0, done: false };
    s.finish = () => {
      if (s.done) return;
      s.done = true;
      clearTimeout(s.timer);
      if (sleeper === s) sleeper = null;
      wakeUp();
    };
    const arm = (left) => {
      if (left >= kNestedTimerMs) s.timer = setTimeout(step, Math.ceil(left));
      else post(() => { if (!s.done) s.timer = setTimeout(step, Math.ceil(until - performance.now())); });
    };
    const step = () => {
      if (s.done) return;
      const left = until - performance.now();
      if (left <= kOnTimeMs) s.finish();
      else arm(left);
    };
    sleeper = s;
    if (wakeOnKey && keys.length) post(s.finish);
    else if (ms > 0) arm(ms);
    else post(step);  // the virtual clock's turn of the event loop
  }

  // The audio context runs only while a beep sounds: a running one processes silence all the
  // time, in the page and in the browser's audio service.
  let audio = null;
  let audioIdle = 0;
  function ensureAudio() {
    if (audio || !window.AudioContext) return;
    try {
      audio = new AudioContext();
      audio.suspend().catch(() => {});
    } catch (e) {
      audio = null;
    }
  }
  function beep() {
    if (!audio) return;
    clearTimeout(audioIdle);
    audio.resume().catch(() => {});
    // Time stands still while the context is suspended: the tone sounds as it resumes.
    const start = audio.currentTime;
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.type = 'square';
    tone.frequency.value = kSpeakerHz;
    gain.gain.value = 0.25;
    tone.connect(gain).connect(audio.destination);
    tone.start(start);
    tone.stop(start + kSpeakerSeconds);
    tone.onended = () => {
      clearTimeout(audioIdle);
      audioIdle = setTimeout(() => audio.suspend().catch(() => {}), 1000);
    };
  }

  let pictureWidth = 0, pictureHeight = 0;
  function frame(picture) {
    screen.draw(picture);
    if (lystran.firstGraphicsFrameMs === null && picture.width === 640) lystran.firstGraphicsFrameMs = performance.now();
  }

  function shot(number) {
    lystran.shots[number] = screen.read();
  }

  // The program keeps the frames' records and writes them as trace lines only when somebody
  // reads lystran.trace (library.js, Module.trace): a run that nobody asks about costs no per-line
  // work, on either side.
  let traceLines = [], traceDropped = 0;
  const program = () => (window.Module && Module.trace) || null;
  function readTrace() {
    const text = program() ? program().lines() : '';
    for (let at = 0, end = text.indexOf('\n'); end >= 0; at = end + 1, end = text.indexOf('\n', at)) {
      traceLines.push(text.slice(at, end));
    }
    if (traceLines.length > kTraceKept + kTraceKept / 10) {
      const drop = traceLines.length - kTraceKept;
      traceLines.splice(0, drop);
      traceDropped += drop;
    }
    return traceLines;
  }
  Object.defineProperties(lystran, {
    trace: { enumerable: true, get: readTrace, set: (lines) => { traceLines = lines; } },
    traceDropped: { enumerable: true, get: () => traceDropped + (program() ? program().dropped() : 0),
                    set: (n) => { traceDropped = n; } },
    frames: { enumerable: true, get: () => (program() ? program().frames() : 0) },
  });

  // The rows of the final text screen up to the last one written, as the terminal echo shows them.
  function farewellLines(report) {
    const rows = report.text.slice();
    while (rows.length && rows[rows.length - 1] === '') rows.pop();
    return rows.join('\n');
  }

  function ended(reportText) {
    lystran.endedMs = performance.now();
    lystran.reportText = reportText;
    lystran.report = JSON.parse(reportText);
    lystran.state = 'ended';
    lystran.shots.last = screen.read();
    releaseAll();
    farewellText.textContent = farewellLines(lystran.report);
    farewell.hidden = false;
    again.focus();
    finishRun();
  }

  function failed(text) {
    if (lystran.state === 'failed') return;
    lystran.error = text;
    lystran.state = 'failed';
    canvas.hidden = true;
    message.textContent = text;
    message.hidden = false;
    finishRun();
  }

  function layout() {
    if (canvas.hidden || !window.Module || !Module._lystran_picture_size) return;
    const ratio = window.devicePixelRatio || 1;
    const size = Module._lystran_picture_size(Math.floor(stage.clientWidth * ratio), Math.floor(stage.clientHeight * ratio));
    pictureWidth = size & 0xffff;
    pictureHeight = size >>> 16;
    canvas.style.width = pictureWidth / ratio + 'px';
    canvas.style.height = pictureHeight / ratio + 'px';
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }
  fullscreenButton.addEventListener('click', () => { toggleFullscreen(); fullscreenButton.blur(); });

  // The files go to the program as they came (library.js): the document for its DOS folder, the
  // font for its video BIOS. A document that is not there is the program's business (it traps the
  // error, as on the PC); without the font there is no picture at all.
  async function fetchFile(name) {
    try {
      const response = await fetch(name, { cache: 'no-cache' });
      if (!response.ok) return { name, error: response.status + ' ' + response.statusText };
      return { name, bytes: new Uint8Array(await response.arrayBuffer()) };
    } catch (e) {
      return { name, error: String(e.message || e) };
    }
  }
  const files = Promise.all([fetchFile('nolt.txt'), fetchFile('default8x16.psf')]);

  function argumentsOfRun() {
    if (!deterministic) return [];
    const args = [];
    for (const [name, flag] of [['frames', '--frames'], ['keys', '--keys'], ['shots', '--shots']]) {
      if (params.has(name)) args.push(flag, params.get(name));
    }
    return args;
  }

  function start() {
    lystran.state = 'running';
    lystran.trace = [];
    lystran.traceDropped = 0;
    lystran.report = lystran.reportText = null;
    lystran.shots = {};
    farewell.hidden = true;
    keys.length = 0;
    held.clear();
    layout();
    lystran.startedMs = performance.now();
    lystran.endedMs = null;
    try {
      Module.callMain(argumentsOfRun());
    } catch (e) {
      if (e !== 'unwind') failed('the viewer stopped: ' + e);
    }
  }

  again.addEventListener('click', () => {
    newRun();
    again.blur();
    start();
  });

  window.Module = {
    page: { frame, screen, shot, ended, failed, sleep, beep, keys, files: {} },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => failed('the viewer stopped: ' + what),
  };
  const ready = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });

  Promise.all([files, ready]).then(([[documentFile, fontFile]]) => {
    if (fontFile.error) {
      failed('The console font (default8x16.psf) could not be loaded: ' + fontFile.error +
             '. The site is incomplete; rebuild it with scripts/build-web.sh.');
      return;
    }
    Module.page.files['default8x16.psf'] = fontFile.bytes;
    if (!documentFile.error) Module.page.files['nolt.txt'] = documentFile.bytes;
    start();
  });
})();
