// The page around the viewer: fetches the program, the document and the font (loading.js), runs the
// program (viewer.js), shows its frames on the canvas (sized by layout.js), feeds it the keyboard
// and the on-screen keys (controls.js), sounds its beeps, keeps the text of the page on screen for
// screen readers and shows the farewell.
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
  if (window.lystran) return;  // a script of the page did not load (index.html said which)
  const params = new URLSearchParams(location.search);
  const deterministic = params.has('frames') || params.has('keys');
  const canvas = document.getElementById('screen');
  // ?screen=webgl or ?screen=2d chooses how the canvas is drawn (screen.js); by default WebGL on a
  // GPU, else 2D.
  const screen = LystranScreen.create(canvas, { use: params.get('screen') || undefined });
  const stage = document.getElementById('stage');
  const app = document.getElementById('app');
  const loading = document.getElementById('loading');
  const problem = document.getElementById('problem');
  const message = document.getElementById('message');
  const retry = document.getElementById('retry');
  const pageText = document.getElementById('page-text');
  const farewell = document.getElementById('farewell');
  const farewellText = document.getElementById('farewell-text');
  const again = document.getElementById('again');
  const controls = window.LystranControls;
  const note = document.getElementById('note');
  const openButton = document.getElementById('open');
  const fileInput = document.getElementById('file');

  const kTraceKept = 200000;  // the newest trace lines a long real-time run keeps
  const kKeyReleased = 0x100;
  const kSpeakerHz = 1193182 / 1331;
  const kSpeakerSeconds = 0.12;
  // Each kept frame is a copy of the canvas (640x480, 1.2 MB); more than this many the page cannot
  // be sure to hold.
  const kShotsKept = 800;
  // A sleep at least this long that a key may end is the program idling (waits for a frame are
  // shorter than one frame, 17 ms).
  const kIdleSleepMs = 50;
  // The most of a person's file the viewer is handed: what it reads whole (8 MiB) and one byte
  // more, which tells it the file is longer.
  const kMostDocumentBytes = 8 * 1024 * 1024 + 1;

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
    document: null,    // the person's file shown (its name, or the address given), null for nolt.txt
    note: '',          // what the viewer said of it ("showing the first 501 of 1200 lines")
    picture: () => screen.read(),  // the picture on the canvas now, ImageData at its own size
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

  // The keys are the picture's while it has the focus (or nothing else has it: a click on the page
  // around it). Tab and Shift+Tab always move the focus, between the picture and the controls; the
  // program never reads Tab.
  function pictureHasKeys() {
    const focused = document.activeElement;
    return !focused || focused === canvas || focused === document.body || focused === app;
  }

  function onKeyDown(event) {
    if (lystran.state !== 'running' || browsersKey(event) || event.code === 'Tab') return;
    const ours = pictureHasKeys();
    if ((event.code === 'Enter' || event.code === 'NumpadEnter') && event.altKey) {
      event.preventDefault();
      if (!event.repeat) controls.toggleFullscreen();
    }
    const usage = kUsages[event.code];
    if (usage === undefined || !ours) return;
    event.preventDefault();
    if (event.repeat) return;  // the PC keyboard's own repeat is not what the program reads
    press(usage);
  }

  // A key goes down and up: from the keyboard, or from the on-screen keys (controls.js).
  function press(usage) {
    if (lystran.state !== 'running' || held.has(usage)) return;
    ensureAudio();
    held.add(usage);
    send(usage);
  }
  function release(usage) {
    if (!held.has(usage)) return;
    held.delete(usage);
    if (lystran.state === 'running') send(usage | kKeyReleased);
  }

  function onKeyUp(event) {
    const usage = kUsages[event.code];
    if (usage === undefined || !held.has(usage)) return;
    event.preventDefault();
    release(usage);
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
  // wait sets its timer from a message-loop turn, which is not a timer's task. A long sleep that
  // a key ends is the program idling with nothing changing on screen: it ends on one timer,
  // however late, and the page does nothing meanwhile.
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
    else if (wakeOnKey && ms >= kIdleSleepMs) s.timer = setTimeout(s.finish, ms);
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
    if (!audio || controls.muted()) return;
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

  // Pictures go to the screen (screen.js), which draws them at their own size or, where the layout
  // enlarges them first (layout.js), a whole number of times that.
  let pictureWidth = 0, pictureHeight = 0;
  function frame(picture) {
    if (Module.page.leaving) return;  // the run given up for another: its frames are not shown
    if (picture.width !== pictureWidth || picture.height !== pictureHeight) {
      pictureWidth = picture.width;
      pictureHeight = picture.height;
      layout();
    }
    screen.draw(picture);
    if (lystran.firstGraphicsFrameMs === null && picture.width === 640) lystran.firstGraphicsFrameMs = performance.now();
  }

  function shot(number) {
    if (Module.page.leaving) return;
    lystran.shots[number] = screen.read();
  }

  // The page on screen as the program drew it, and its number, for screen readers.
  function text(page) {
    if (Module.page.leaving) return;
    pageText.textContent = page;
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

  let documentMissing = null;  // why nolt.txt did not come and what to do, when it did not
  let fetches = null;          // the program's files on their way (loading.js)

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
    lystran.shots.last = screen.read();
    releaseAll();
    if (lystran.report.ended) pageText.textContent = '';  // the farewell speaks for itself
    farewellText.textContent = farewellLines(lystran.report);
    farewell.hidden = false;
    if (documentMissing && !personsFile && lystran.report.trapped === 53) {
      say('No document found (nolt.txt): the program ended with its error 53. ' + documentMissing, false);
    }
    again.focus();
    finishRun();
  }

  function say(text, withRetry) {
    loading.hidden = true;
    message.textContent = text;
    message.hidden = false;
    retry.hidden = !withRetry;
    problem.hidden = false;
    layout();
  }

  // Whatever stops the page from starting or the program from running ends here: said in place of
  // the picture, with a way to try again, and the run settled.
  function failed(text) {
    if (Module.page.leaving) {
      finishRun();
      post(startPending);
      return;
    }
    if (lystran.state === 'failed' || lystran.state === 'ended') return;
    lystran.error = text;
    lystran.state = 'failed';
    if (fetches) fetches.abort();
    releaseAll();
    canvas.hidden = true;
    pageText.textContent = '';
    say(text, true);
    finishRun();
  }
  retry.addEventListener('click', () => location.reload());

  // An exception nobody caught: in the program after a wait (Asyncify resumes it from the page's
  // event loop) or in the page itself.
  function unexpected(reason) {
    if (lystran.state !== 'loading' && lystran.state !== 'running') return;
    const what = reason && reason.message ? reason.message : String(reason);
    failed((lystran.state === 'loading' ? 'The page could not start' : 'The program stopped unexpectedly') +
           ' (' + what + '). Try again; if it keeps happening, tell the site\'s owner.');
  }
  window.addEventListener('error', (event) => {
    // The program's code failing as it is first run is loading.js's to report.
    if (!LystranLoading.running()) unexpected(event.error || event.message);
  });
  window.addEventListener('unhandledrejection', (event) => unexpected(event.reason));

  function layout() {
    if (canvas.hidden) return;
    // The stage less what stands below the picture in it (the no-document message at the end).
    const below = problem.hidden ? 0 : problem.offsetHeight;
    const frameSize = { width: pictureWidth || 640, height: pictureHeight || 480 };
    const fit = LystranLayout.pictureLayout({ width: stage.clientWidth, height: Math.max(1, stage.clientHeight - below) },
      window.devicePixelRatio || 1, frameSize, controls.touch);
    screen.enlarge(fit.backingWidth / frameSize.width);
    canvas.classList.toggle('smooth', fit.smooth);
    canvas.style.width = fit.width + 'px';
    canvas.style.height = fit.height + 'px';
  }
  // Only when something changed: a resize, full screen, the controls beside the picture growing.
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  if (window.ResizeObserver) new ResizeObserver(layout).observe(stage);

  // A person's file fetched from this site: only its first `most` bytes are kept, and no more
  // than that are read.
  async function fetchFile(name, most) {
    try {
      const response = await fetch(name, { cache: 'no-cache' });
      if (!response.ok) return { name, error: response.status + ' ' + response.statusText };
      if (!response.body || !response.body.getReader) {
        return { name, bytes: new Uint8Array(await response.arrayBuffer()).slice(0, most) };
      }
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

  let personsFile = null;  // { name, title, bytes } shown in place of nolt.txt
  let pending = null;      // the one to show once the run going now has ended
  let canStart = false;    // the font and the program are there: a run can start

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

  // The frames ?shots= names that the page would keep, or a reason to refuse them.
  function shotsRefused() {
    if (!deterministic || !params.has('shots')) return null;
    const count = new Set(params.get('shots').split(',').filter((f) => f !== '')).size;
    if (count <= kShotsKept) return null;
    return 'shots: ' + count + ' frames asked for; the page can keep at most ' + kShotsKept +
           ' (each is a copy of the picture, 1.2 MB).';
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
    if (!canStart) return;  // taken up when everything has loaded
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
    const refused = shotsRefused();
    if (refused) {
      failed(refused);
      return;
    }
    lystran.state = 'running';
    lystran.trace = [];
    lystran.traceDropped = 0;
    lystran.report = lystran.reportText = null;
    lystran.shots = {};
    farewell.hidden = true;
    problem.hidden = true;
    message.hidden = true;
    loading.hidden = true;
    canvas.hidden = false;
    pageText.textContent = '';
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
    canvas.focus({ preventScroll: true });
    lystran.startedMs = performance.now();
    lystran.endedMs = null;
    try {
      Module.callMain(argumentsOfRun());
    } catch (e) {
      if (e !== 'unwind') unexpected(e);
    }
  }

  again.addEventListener('click', () => {
    newRun();
    start();
  });

  controls.attach({ canvas, app, press, release });

  // The program's files, fetched at once with their bytes on the bar (loading.js). The document
  // and the font go to the program as they came (library.js): the document for its DOS folder,
  // the font for its video BIOS. A document that is not there is the program's business (it traps
  // the error, as on the PC); without the font, the code or the program there is nothing to show.
  // With ?document= the person's file comes in place of nolt.txt (fetchFile, with its byte limit).
  const named = params.has('document');
  fetches = LystranLoading.fetchAll(['viewer.wasm', 'viewer.js', 'default8x16.psf'].concat(named ? [] : ['nolt.txt']),
    document.getElementById('progress'), document.getElementById('loading-text'));
  function required(name) {
    return fetches.files[name].then((file) => {
      if (file.error) throw new Error(LystranLoading.problem(name, file.error));
      return file.bytes;
    });
  }
  const compiled = required('viewer.wasm').then((bytes) => WebAssembly.compile(bytes).catch((e) => {
    throw new Error(LystranLoading.damaged('viewer.wasm', String(e.message || e)));
  }));

  window.Module = {
    page: { frame, screen, shot, text, ended, failed, sleep, beep, note: showNote, keys, files: {}, leaving: false },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => unexpected(what),
    instantiateWasm: (imports, receive) => {
      compiled.then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module),
        (e) => { throw new Error(LystranLoading.damaged('viewer.wasm', String(e.message || e))); }))
        .catch((e) => failed(e.message));
      return {};
    },
  };
  const ready = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });
  const code = required('viewer.js').then((bytes) => {
    const thrown = LystranLoading.runScript(bytes);
    if (thrown || typeof Module.callMain !== 'function') {
      throw new Error(LystranLoading.damaged('viewer.js', thrown || 'it does not define the program'));
    }
  });
  // Everything came, and yet the program does not start: say so rather than wait for ever.
  const started = Promise.all([code, compiled]).then(() => Promise.race([ready, new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error('The page could not start: the program did not start up. ' +
      'Try again; if it keeps happening, tell the site\'s owner.')), LystranLoading.quietMs);
  })]));

  Promise.all([required('default8x16.psf'), named ? documentOfAddress() : fetches.files['nolt.txt'], started])
    .then(([font, documentFile]) => {
      if (lystran.state !== 'loading') return;
      Module.page.files['default8x16.psf'] = font;
      canStart = true;
      if (named) {
        // An address that gave nothing is said, unless a file chosen meanwhile takes its place.
        if (documentFile.persons) personsFile = documentFile.persons;
        else if (!pending) {
          failed(documentFile.error);
          return;
        }
      } else if (documentFile.error) {
        documentMissing = documentFile.error.kind === 'status' && / 404 /.test(documentFile.error.text + ' ')
          ? 'This site has no nolt.txt beside index.html (' + documentFile.error.text + '): its owner can put ' +
            'the document there, or rebuild the site with scripts/build-web.sh.'
          : 'The document did not arrive (' + documentFile.error.text + '): check the connection and start again.';
      } else {
        Module.page.files['nolt.txt'] = documentFile.bytes;
      }
      if (pending) startPending();  // a file chosen or dropped while the page loaded
      else start();
    }, (e) => failed(e.message));

  // Once running, the site is kept for visits without a network (sw.js); registering only now
  // leaves the line to what the page itself needs first.
  ready.then(() => {
    if ('serviceWorker' in navigator && window.isSecureContext) {
      navigator.serviceWorker.register('sw.js').catch((e) => console.warn('offline copy: ' + e.message));
    }
  });
})();
