// The page's controls around the picture: the bar of keys for fingers, swipes on the picture, full
// screen, the sound switch, and focus that goes back to the picture after a click.
//
// Every on-screen key goes the way a key of the keyboard goes (page.js: press, release), so the
// program receives the same set-1 bytes. A key is held as long as the finger stays on it, as a key
// of the keyboard is (R, G and B sweep while held); a tap is held long enough for the program,
// which polls the keyboard's data port, to see it.
'use strict';

(function () {
  const kMinimumHoldMs = 60;     // a few frames: the shortest press the program surely sees
  const kSwipeCssPx = 40;        // the shortest swipe, and it must be mostly vertical
  const kCursorDown = 0x51, kCursorUp = 0x52;
  const kMutedKey = 'lystran.muted';

  const touch = (window.matchMedia && matchMedia('(pointer: coarse)').matches) || navigator.maxTouchPoints > 0;
  document.documentElement.classList.toggle('touch', touch);

  let keys = null;  // page.js: { press(usage), release(usage), canvas, app }

  // A press held at least kMinimumHoldMs, released by calling the function returned.
  function hold(usage) {
    const since = performance.now();
    keys.press(usage);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const left = kMinimumHoldMs - (performance.now() - since);
      if (left > 0) setTimeout(() => keys.release(usage), left);
      else keys.release(usage);
    };
  }
  function tap(usage) { hold(usage)(); }

  // After a click with a pointer the keys belong to the picture again; after one with the keyboard
  // the focus stays where the person put it.
  function refocus(event) {
    if (event.detail !== 0 && keys && !keys.canvas.hidden) keys.canvas.focus({ preventScroll: true });
  }

  function fullscreenElement() { return document.fullscreenElement || document.webkitFullscreenElement || null; }
  function toggleFullscreen() {
    const app = keys.app;
    if (fullscreenElement()) {
      if (document.exitFullscreen) document.exitFullscreen().catch(() => {});
      else if (document.webkitExitFullscreen) document.webkitExitFullscreen();
    } else if (app.requestFullscreen) {
      app.requestFullscreen().catch(() => {});
    } else if (app.webkitRequestFullscreen) {
      app.webkitRequestFullscreen();
    }
  }

  let muted = false;
  try { muted = localStorage.getItem(kMutedKey) === '1'; } catch (e) { /* storage off */ }
  function showMuted(button) {
    button.setAttribute('aria-pressed', String(muted));
    button.textContent = muted ? 'Sound: off' : 'Sound: on';
  }

  function attachKeyButtons(bar) {
    for (const button of bar.querySelectorAll('button[data-usage]')) {
      const usage = Number(button.dataset.usage);
      let letGo = null;
      const end = () => {
        button.classList.remove('down');
        if (letGo) letGo();
        letGo = null;
      };
      button.addEventListener('pointerdown', (event) => {
        if (event.button !== 0 || letGo) return;
        event.preventDefault();  // no text selection, no long-press menu
        if (button.setPointerCapture) button.setPointerCapture(event.pointerId);
        button.classList.add('down');
        letGo = hold(usage);
      });
      button.addEventListener('pointerup', end);
      button.addEventListener('pointercancel', end);
      button.addEventListener('lostpointercapture', end);
      button.addEventListener('contextmenu', (event) => event.preventDefault());
      // A click of a pointer was its press and release; one without (Enter or Space on the focused
      // button, a screen reader's activation) is a tap.
      button.addEventListener('click', (event) => {
        if (event.detail !== 0) refocus(event);
        else tap(usage);
      });
    }
  }

  // A swipe up on the picture is cursor down (the text moves up, as a page does under the finger),
  // a swipe down is cursor up.
  function attachSwipes(canvas) {
    let start = null;
    canvas.addEventListener('pointerdown', (event) => {
      start = { id: event.pointerId, x: event.clientX, y: event.clientY };
    });
    const finish = (event) => {
      if (!start || start.id !== event.pointerId) return;
      const dx = event.clientX - start.x, dy = event.clientY - start.y;
      start = null;
      if (Math.abs(dy) < kSwipeCssPx || Math.abs(dy) < 2 * Math.abs(dx)) return;
      tap(dy < 0 ? kCursorDown : kCursorUp);
    };
    canvas.addEventListener('pointerup', finish);
    canvas.addEventListener('pointercancel', () => { start = null; });
  }

  function attach(page) {
    keys = page;
    attachKeyButtons(document.getElementById('touch'));
    attachSwipes(page.canvas);
    const canFullscreen = document.fullscreenEnabled || document.webkitFullscreenEnabled;
    for (const button of document.querySelectorAll('.fullscreen-toggle')) {
      if (!canFullscreen) button.hidden = true;
      button.addEventListener('click', (event) => {
        toggleFullscreen();
        refocus(event);
      });
    }
    const mute = document.getElementById('mute');
    showMuted(mute);
    mute.addEventListener('click', (event) => {
      muted = !muted;
      try { localStorage.setItem(kMutedKey, muted ? '1' : '0'); } catch (e) { /* storage off */ }
      showMuted(mute);
      refocus(event);
    });
  }

  window.LystranControls = { attach, toggleFullscreen, fullscreenElement, touch, muted: () => muted };
})();
