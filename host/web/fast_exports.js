// Asyncify wraps every export of the module so it can tell which one a sleep began in and resume
// there. Only main() and what it calls can sleep; the run-time's helpers (the stack pointer, the
// allocator) and the dynCall_* trampolines, through which every call that may throw passes (JS
// exceptions), are always entered from inside main() when a sleep can happen, and main()'s own
// wrapper is enough to resume. Unwrapped they cost a plain call instead of a wrapper's bookkeeping.
(function () {
  var instrument = Asyncify.instrumentWasmExports;
  Asyncify.instrumentWasmExports = function (exports) {
    var wrapped = instrument(exports);
    Object.keys(exports).forEach(function (name) {
      if (name !== 'main' && typeof exports[name] === 'function' && !/^asyncify_/.test(name)) {
        wrapped[name] = exports[name];
      }
    });
    return wrapped;
  };
})();
