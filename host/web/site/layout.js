// Where the picture goes on the page and how it is scaled: the one place that decides it.
//
// Both video modes fill the same 4:3 area (a 720x400 text frame is stretched as a monitor does).
// On a desktop the area is the largest whole multiple of 640x480 in device pixels that fits, as
// in the window, with sharp pixels. On a touch screen it spans the space (the width in portrait,
// the height in landscape), since there the picture is all there is. Wherever the frame's pixels
// do not map onto whole device pixels, the frame is first enlarged by a whole factor with sharp
// pixels, to just above the target, and the browser smooths that down: every source line and
// column stays visible (plain nearest-neighbour below 1x drops rows of the letters) at the cost of
// a pixel's blur at their edges.
'use strict';

(function () {
  const kAreaWidth = 640, kAreaHeight = 480;

  // space: the CSS pixels the picture may take; ratio: device pixels per CSS pixel; frame: the
  // picture's own size; touch: whether to span the space. Returns the CSS size (width, height),
  // the canvas size to draw at (backingWidth, backingHeight: the frame's own, or a whole multiple
  // of it) and whether the browser should smooth it (smooth) or keep its pixels sharp.
  function pictureLayout(space, ratio, frame, touch) {
    const w = Math.max(1, Math.floor(space.width * ratio));
    const h = Math.max(1, Math.floor(space.height * ratio));
    const whole = Math.min(Math.floor(w / kAreaWidth), Math.floor(h / kAreaHeight));
    let width, height;
    if (!touch && whole >= 1) {
      width = kAreaWidth * whole;
      height = kAreaHeight * whole;
    } else if (Math.floor(w * 3 / 4) <= h) {
      width = w;
      height = Math.floor(w * 3 / 4);
    } else {
      height = h;
      width = Math.floor(h * 4 / 3);
    }
    const sharp = width % frame.width === 0 && height % frame.height === 0;
    const factor = sharp ? 1 : Math.max(1, Math.ceil(Math.max(width / frame.width, height / frame.height)));
    return {
      width: width / ratio, height: height / ratio,
      backingWidth: frame.width * factor, backingHeight: frame.height * factor,
      smooth: !sharp,
    };
  }

  const api = { pictureLayout };
  if (typeof module !== 'undefined') module.exports = api;
  else window.LystranLayout = api;
})();
