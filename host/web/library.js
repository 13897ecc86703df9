// The page's side of the calls the C++ front end makes (web_frontend.cpp); the page itself
// (page.js) sets Module.page before the program starts.
mergeInto(LibraryManager.library, {
  // The files the page fetched (Module.page.files: name -> bytes), copied into the program's
  // memory when it asks for them.
  lystran_page_file_size: function (name) {
    var bytes = Module.page.files[UTF8ToString(name)];
    return bytes ? bytes.length : -1;
  },
  lystran_page_file_copy: function (name, into) {
    HEAPU8.set(Module.page.files[UTF8ToString(name)], into);
  },
  lystran_note: function (note) {
    Module.page.note(UTF8ToString(note));
  },
  lystran_leave_requested: function () {
    return Module.page.leaving ? 1 : 0;
  },

  // A picture for the page's screen (site/screen.js), where it lies in the program's memory: the
  // addresses, not a copy, and the memory itself through heap(), which is current even after the
  // memory grew. The bytes stay as they are until the next picture.
  $lystranHeap: function () {
    return HEAPU8;
  },
  // The trace, for the page to read when somebody reads lystran.trace (page.js): the lines of the
  // frames since the last read (the program keeps their records until then, and writes them as
  // lines only now), the run's frame count and the records that went unread.
  $lystranTrace: {
    decoder: null,
    lines: function () {
      var size = _lystran_trace_take();
      if (!size) return '';
      var at = _lystran_trace_text();
      if (!lystranTrace.decoder) lystranTrace.decoder = new TextDecoder('utf-8');
      return lystranTrace.decoder.decode(HEAPU8.subarray(at, at + size));
    },
    frames: function () { return _lystran_trace_frames(); },
    dropped: function () { return _lystran_trace_dropped(); },
  },
  $lystranTrace__postset: 'Module["trace"] = lystranTrace;',
  lystran_frame__deps: ['$lystranHeap', '$lystranTrace'],
  lystran_frame: function (pixels, colours, width, height, rows, runs, number) {
    Module.page.frame({ heap: lystranHeap, pixels: pixels, colours: colours, width: width, height: height,
                        rows: HEAP32.slice(rows >> 2, (rows >> 2) + 2 * runs), number: number });
  },
  lystran_screen_takes_colour_numbers: function () {
    return Module.page.screen.takesColourNumbers ? 1 : 0;
  },
  lystran_shot: function (number) {
    Module.page.shot(number);
  },
  lystran_ended: function (report) {
    Module.page.ended(UTF8ToString(report));
  },
  lystran_failed: function (message) {
    Module.page.failed(UTF8ToString(message));
  },
  lystran_page_text: function (text) {
    Module.page.text(UTF8ToString(text));
  },
  lystran_take_keys: function (events, max) {
    var queue = Module.page.keys;
    var n = Math.min(queue.length, max);
    for (var i = 0; i < n; ++i) HEAP32[(events >> 2) + i] = queue[i];
    queue.splice(0, n);
    return n;
  },
  lystran_wait: function (ms, wakeOnKey) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.sleep(ms, wakeOnKey !== 0, wakeUp);
    });
  },
  lystran_beep: function () {
    Module.page.beep();
  },
});
