// The page's side of the calls the C++ front end makes (web_frontend.cpp); the page itself
// (page.js) sets Module.page before the program starts.
mergeInto(LibraryManager.library, {
  lystran_frame: function (rgba, width, height, number) {
    Module.page.frame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, number);
  },
  lystran_trace: function (line) {
    Module.page.trace(UTF8ToString(line));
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
