// The page around the viewer: fetches the document and the font, runs the program (viewer.js),
// shows its frames on the canvas, feeds it the keyboard, sounds its beeps and shows the farewell.
//
// Without settings in the address the viewer runs on the real clock with the keyboard. With
// ?frames=N and/or ?keys=SCRIPT (the recorder's key syntax) it runs on the virtual clock, like the
// recorder; ?shots=F,F,... keeps those frames as they were on the canvas. window.lystran holds what
// a run gave: its trace lines, its report, the kept frames.
//
// A person's own text file, chosen with the button, dropped on the page or named by
// ?document=ADDRESS (an address of this site only), is shown in place of nolt.txt: the viewer
// starts again on it, on the same clock, and the program finds it prepared as its nolt.txt.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const deterministic = params.has('frames') || params.has('keys');
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const stage = document.getElementById('stage');
  const message = document.getElementById('message');
  const farewell = document.getElementById('farewell');
  const farewellText = document.getElementById('farewell-text');
  const again = document.getElementById('again');
  const fullscreenButton = document.getElementById('fullscreen');
  const note = document.getElementById('note');
  const openButton = document.getElementById('open');
  const fileInput = document.getElementById('file');

  const kTraceKept = 200000;  // the newest trace lines a long real-time run keeps
  const kKeyReleased = 0x100;
  const kSpeakerHz = 1193182 / 1331;
  const kSpeakerSeconds = 0.12;
  // The most of a person's file the viewer is handed: what it reads whole (8 MiB) and one byte
  // more, which tells it the file is longer.
  const kMostDocumentBytes = 8 * 1024 * 1024 + 1;

  let finishRun = null;
  const lystran = (window.lystran = {
    mode: deterministic ? 'deterministic' : 'realtime',
    state: 'loading',  // loading, running, ended, failed
    trace: [],         // the recorder's trace lines, one a frame (split from their chunks when read)
    traceDropped: 0,
    frames: 0,
    report: null,      // the recorder's report, parsed; reportText as the program wrote it
    reportText: null,
    shots: {},         // frame number (and 'last') -> ImageData read back from the canvas
    error: null,
    firstGraphicsFrameMs: null,  // performance.now() at the first 640x480 frame on the canvas
    startedMs: null,   // performance.now() as the program started and ended
    endedMs: null,
    done: null,        // a promise, settled when the run has ended or failed
    document: null,    // the person's file shown (its name, or the address given), null for nolt.txt
    note: '',          // what the viewer said of it ("showing the first 501 of 1200 lines")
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

  // Control goes back to the page for `ms`; timers are late by up to 4 ms once nested, so the
  // last few milliseconds pass in message-loop turns, which are not.
  const channel = new MessageChannel();
  const posted = [];
  channel.port1.onmessage = () => { const f = posted.shift(); if (f) f(); };
  function post(f) { posted.push(f); channel.port2.postMessage(0); }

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
    const step = () => {
      if (s.done) return;
      const left = until - performance.now();
      if (left <= 0) s.finish();
      else if (left > 6) s.timer = setTimeout(step, left - 2);
      else post(step);
    };
    sleeper = s;
    if (wakeOnKey && keys.length) post(s.finish);
    else if (ms > 6) s.timer = setTimeout(step, ms - 2);
    else post(step);
  }

  let audio = null;
  function ensureAudio() {
    if (audio || !window.AudioContext) return;
    try { audio = new AudioContext(); } catch (e) { audio = null; }
  }
  function beep() {
    if (!audio) return;
    const start = audio.currentTime;
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.type = 'square';
    tone.frequency.value = kSpeakerHz;
    gain.gain.value = 0.25;
    tone.connect(gain).connect(audio.destination);
    tone.start(start);
    tone.stop(start + kSpeakerSeconds);
  }

  let pictureWidth = 0, pictureHeight = 0;
  function frame(rgba, width, height, number) {
    if (Module.page.leaving) return;  // the run given up for another: its farewell is not shown
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    context.putImageData(new ImageData(rgba, width, height), 0, 0);
    if (lystran.firstGraphicsFrameMs === null && width === 640) lystran.firstGraphicsFrameMs = performance.now();
  }

  function shot(number) {
    if (Module.page.leaving) return;
    lystran.shots[number] = context.getImageData(0, 0, canvas.width, canvas.height);
  }

  // The trace comes in chunks of whole lines, as bytes. They are kept as they came and only decoded
  // and split into lines when somebody reads lystran.trace: a run that nobody asks about costs no
  // per-line work.
  const traceText = new TextDecoder('utf-8');
  let traceLines = [], traceChunks = [], traceChunkLines = 0;
  function splitTrace() {
    for (const bytes of traceChunks) {
      const chunk = traceText.decode(bytes);
      let at = 0;
      for (let end = chunk.indexOf('\n'); end >= 0; at = end + 1, end = chunk.indexOf('\n', at)) {
        traceLines.push(chunk.slice(at, end));
      }
    }
    traceChunks = [];
    traceChunkLines = 0;
    if (traceLines.length > kTraceKept + kTraceKept / 10) {
      const drop = traceLines.length - kTraceKept;
      traceLines.splice(0, drop);
      lystran.traceDropped += drop;
    }
    return traceLines;
  }
  Object.defineProperty(lystran, 'trace', {
    enumerable: true,
    get: splitTrace,
    set: (lines) => { traceLines = lines; traceChunks = []; traceChunkLines = 0; },
  });

  function trace(bytes, count) {
    lystran.frames += count;
    traceChunks.push(bytes);
    traceChunkLines += count;
    if (traceLines.length + traceChunkLines > kTraceKept + kTraceKept / 10) splitTrace();
  }

  // The rows of the final text screen up to the last one written, as the terminal echo shows them.
  function farewellLines(report) {
    const rows = report.text.slice();
    while (rows.length && rows[rows.length - 1] === '') rows.pop();
    return rows.join('\n');
  }

  function ended(reportText) {
    if (Module.page.leaving) {
      finishRun();
      post(startPending);  // after the program's main has returned
      return;
    }
    lystran.endedMs = performance.now();
    lystran.reportText = reportText;
    lystran.report = JSON.parse(reportText);
    lystran.state = 'ended';
    lystran.shots.last = context.getImageData(0, 0, canvas.width, canvas.height);
    releaseAll();
    farewellText.textContent = farewellLines(lystran.report);
    farewell.hidden = false;
    again.focus();
    finishRun();
  }

  function failed(text) {
    if (Module.page.leaving) {
      finishRun();
      post(startPending);
      return;
    }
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
  // With `most`, only the first `most` bytes are kept, and no more than that are read.
  async function fetchFile(name, most) {
    try {
      const response = await fetch(name, { cache: 'no-cache' });
      if (!response.ok) return { name, error: response.status + ' ' + response.statusText };
      if (!most) return { name, bytes: new Uint8Array(await response.arrayBuffer()) };
      const reader = response.body.getReader();
      const chunks = [];
      let size = 0;
      while (size < most) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        size += value.length;
      }
      reader.cancel().catch(() => {});
      const bytes = new Uint8Array(Math.min(size, most));
      let at = 0;
      for (const chunk of chunks) {
        const part = chunk.subarray(0, bytes.length - at);
        bytes.set(part, at);
        at += part.length;
      }
      return { name, bytes };
    } catch (e) {
      return { name, error: String(e.message || e) };
    }
  }

  // ?document=ADDRESS: a file of this site (the page cannot read another site's files, and a
  // page that showed whatever an address named could be made to show anything under its name).
  function documentOfAddress() {
    const given = params.get('document');
    let url = null;
    try { url = new URL(given, location.href); } catch (e) { url = null; }
    if (!url || url.origin !== location.origin) {
      return Promise.resolve({ error: '?document=' + given + ': only a file of this site (' + location.origin +
        ') can be named here; open a file of your own with "Open a file" or drop it on the page' });
    }
    const base = decodeURIComponent(url.pathname.split('/').pop() || '') || url.pathname;
    return fetchFile(url.href, kMostDocumentBytes).then((file) => file.error
      ? { error: '?document=' + given + ': the file could not be loaded: ' + file.error }
      : { persons: { name: given, title: base, bytes: file.bytes } });
  }
  const files = Promise.all([params.has('document') ? documentOfAddress() : fetchFile('nolt.txt'),
    fetchFile('default8x16.psf')]);

  let personsFile = null;  // { name, title, bytes } shown in place of nolt.txt
  let pending = null;      // the one to show once the run going now has ended
  let started = false;     // the font and the program are there: a run can start

  function argumentsOfRun() {
    const args = [];
    if (deterministic) {
      for (const [name, flag] of [['frames', '--frames'], ['keys', '--keys'], ['shots', '--shots']]) {
        if (params.has(name)) args.push(flag, params.get(name));
      }
    }
    if (personsFile) args.push('--document', personsFile.name);
    return args;
  }

  function showNote(text) {
    lystran.note = text;
    note.textContent = text && lystran.document ? lystran.document + ': ' + text : text;
    note.hidden = !text;
  }

  // A person's file for the viewer: it starts again on it, once the run going now has left (as on
  // Esc, its farewell not shown).
  function showFile(file) {
    pending = file;
    if (!started) return;  // taken up when everything has loaded
    if (lystran.state === 'running') {
      Module.page.leaving = true;
      if (sleeper) sleeper.finish();
    } else {
      startPending();
    }
  }
  function startPending() {
    if (!pending) return;
    personsFile = pending;
    pending = null;
    newRun();
    start();
  }

  async function readChosenFile(file) {
    try {
      const bytes = new Uint8Array(await file.slice(0, kMostDocumentBytes).arrayBuffer());
      showFile({ name: file.name, title: file.name, bytes });
    } catch (e) {
      note.textContent = file.name + ' could not be read' + (file.size === 0 && !file.type ? ' (a folder?)' : '') +
        ': ' + (e.message || e);
      note.hidden = false;
    }
  }

  openButton.addEventListener('click', () => { openButton.blur(); fileInput.click(); });
  fileInput.addEventListener('change', () => {
    if (fileInput.files.length) readChosenFile(fileInput.files[0]);
    fileInput.value = '';
    fileInput.blur();
  });
  const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
  window.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    document.body.classList.add('dropping');
  });
  window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dropping');
  });
  window.addEventListener('drop', (event) => {
    document.body.classList.remove('dropping');
    if (!carriesFiles(event)) return;
    event.preventDefault();
    if (event.dataTransfer.files.length) readChosenFile(event.dataTransfer.files[0]);
  });

  function start() {
    lystran.state = 'running';
    lystran.trace = [];
    lystran.traceDropped = 0;
    lystran.frames = 0;
    lystran.report = lystran.reportText = null;
    lystran.shots = {};
    farewell.hidden = true;
    canvas.hidden = false;
    message.hidden = true;
    lystran.error = null;
    lystran.document = personsFile ? personsFile.name : null;
    document.title = personsFile ? 'Lystran - ' + personsFile.title : 'Lystran';
    showNote('');
    if (personsFile) Module.page.files.document = personsFile.bytes;
    else delete Module.page.files.document;
    Module.page.leaving = false;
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
    page: { frame, trace, shot, ended, failed, sleep, beep, note: showNote, keys, files: {}, leaving: false },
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
    started = true;
    if (pending) {  // a file chosen or dropped while the page loaded
      startPending();
      return;
    }
    if (documentFile.persons) {
      personsFile = documentFile.persons;
    } else if (documentFile.error && params.has('document')) {
      failed(documentFile.error);
      return;
    } else if (!documentFile.error) {
      Module.page.files['nolt.txt'] = documentFile.bytes;
    }
    start();
  });
})();
