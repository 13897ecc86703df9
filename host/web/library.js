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

  // The pixels as they lie in the program's memory (not a copy): the page hands them to the canvas
  // before the program runs again.
  lystran_frame: function (rgba, width, height, number) {
    Module.page.frame(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height, number);
  },
  // Trace lines come by the chunk with their count, as plain ASCII bytes. The page keeps a copy of
  // the bytes and decodes them only when the trace is read.
  lystran_trace: function (lines, size, count) {
    Module.page.trace(HEAPU8.slice(lines, lines + size), count);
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
