// The page's screen: puts the program's pictures on the canvas. page.js makes one with
// LystranScreen.create(canvas) and hands it every picture (library.js, lystran_frame):
//
//   screen.draw(picture)  picture = { heap(), pixels, colours, width, height, rows }: at
//                         heap()[pixels] width x height colour numbers (one byte a pixel, shown
//                         through the 16 RGBA colours at heap()[colours]) or, colours 0, RGBA;
//                         only the runs of rows in `rows` (first, end, first, end, ...) changed
//                         since the last picture
//   screen.read()         the picture on the screen as ImageData, at its own size
//   screen.enlarge(n)     draws the pictures n times their size (a whole number, 1 by default)
//                         from now on, the last one at once; the page's layout asks for it
//   screen.takesColourNumbers, screen.kind ('webgl' or '2d')
//   screen.handed         { pictures, bytes }: what went to the canvas so far
//
// WebGL 2 gets graphics frames as colour numbers: a texture of one byte a pixel, of which only
// the changed rows are uploaded, and the 16 colours as a palette the GPU looks them up in. Where
// there is no GPU (WebGL would run on the processor, at many times the cost), a 2D canvas gets
// the changed rows as RGBA; page.js's ?screen=webgl or ?screen=2d chooses. Either way the canvas holds
// the picture at its own size (or a whole multiple of it, where the layout wants the browser to
// smooth it down) and the compositor scales it to the size the page gives it (CSS,
// image-rendering: pixelated). A new picture goes to the compositor without a trip through the
// page's rendering steps: the 2D screen draws on the canvas itself with a desynchronized context
// where the browser has one (the picture goes out as the task that drew it ends; a canvas drawn
// off the DOM waits for the compositor's next call and answers it, a wake-up and a message more
// a frame), else, as WebGL does, on the canvas off the DOM (transferControlToOffscreen).
'use strict';

window.LystranScreen = (function () {
  // The surface the contexts come from: the canvas's offscreen twin where there is one.
  function surfaceOf(canvas, offscreen) {
    if (offscreen && canvas.transferControlToOffscreen) {
      try {
        return canvas.transferControlToOffscreen();
      } catch (e) { /* drawn on the canvas itself */ }
    }
    return canvas;
  }

  function sizeSurface(surface, width, height) {
    if (surface.width !== width || surface.height !== height) {
      surface.width = width;
      surface.height = height;
    }
  }

  // Both screens keep the last picture's description: a screen whose contents were lost draws
  // it again, whole, from the program's memory.
  function rowCount(rows) {
    let n = 0;
    for (let i = 0; i < rows.length; i += 2) n += rows[i + 1] - rows[i];
    return n;
  }

  function whole(picture) {
    return Object.assign({}, picture, { rows: [0, picture.height] });
  }

  // Whether a 2D context on a canvas in the DOM can be desynchronized here. Asked of a canvas of
  // its own: a canvas with a context can no longer go off the DOM.
  function drawsDesynchronized() {
    try {
      const context = document.createElement('canvas').getContext('2d', { desynchronized: true });
      return !!context && typeof context.getContextAttributes === 'function' &&
        context.getContextAttributes().desynchronized === true;
    } catch (e) {
      return false;
    }
  }

  function canvas2d(surface, desynchronized = false) {
    const context = surface.getContext('2d', { alpha: false, desynchronized });
    if (!context) return null;
    // Drawn on once now, while the program is still loading: the first picture then finds the
    // canvas's pixels made (a few milliseconds otherwise, before the first frame shows).
    context.fillRect(0, 0, 1, 1);
    let image = null;  // an ImageData over the program's memory, made again when that moves
    let last = null;
    // Enlarged, the pictures go to a canvas of their own size first, and the changed rows are
    // copied up from there.
    let factor = 1, source = null, sourceContext = null;
    function sourceCanvas(width, height) {
      if (!source) {
        source = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(width, height) : document.createElement('canvas');
        sourceContext = source.getContext('2d', { alpha: false });
      }
      sizeSurface(source, width, height);
      return sourceContext;
    }
    const screen = {
      kind: '2d',
      takesColourNumbers: false,
      handed: { pictures: 0, bytes: 0 },
      draw(picture) {
        last = picture;
        const { width, height } = picture;
        if (picture.colours) throw new Error('the 2D screen takes RGBA pictures');
        const resized = surface.width !== width * factor || surface.height !== height * factor;
        sizeSurface(surface, width * factor, height * factor);
        const into = factor === 1 ? context : sourceCanvas(width, height);
        const heap = picture.heap();
        if (!image || image.data.buffer !== heap.buffer || image.data.byteOffset !== picture.pixels ||
            image.width !== width || image.height !== height) {
          image = new ImageData(new Uint8ClampedArray(heap.buffer, picture.pixels, width * height * 4), width, height);
        }
        // A canvas given a new size comes back blank: all of it is drawn.
        const rows = resized ? [0, height] : picture.rows;
        for (let i = 0; i < rows.length; i += 2) into.putImageData(image, 0, 0, 0, rows[i], width, rows[i + 1] - rows[i]);
        if (factor !== 1) {
          context.imageSmoothingEnabled = false;
          for (let i = 0; i < rows.length; i += 2) {
            const n = rows[i + 1] - rows[i];
            context.drawImage(source, 0, rows[i], width, n, 0, rows[i] * factor, width * factor, n * factor);
          }
        }
        ++screen.handed.pictures;
        screen.handed.bytes += rowCount(rows) * width * 4;
      },
      read() {
        if (factor !== 1 && source) return sourceContext.getImageData(0, 0, source.width, source.height);
        return context.getImageData(0, 0, Math.max(1, surface.width), Math.max(1, surface.height));
      },
      enlarge(n) {
        n = Math.max(1, Math.round(n) || 1);
        if (n === factor) return;
        factor = n;
        if (last) screen.draw(whole(last));
      },
    };
    // A 2D canvas can lose its pixels too (memory pressure); it comes back blank.
    surface.addEventListener('contextrestored', () => { if (last) screen.draw(whole(last)); });
    return screen;
  }

  const kVertex = `#version 300 es
    void main() {
      // One triangle that covers the drawing buffer.
      gl_Position = vec4(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0, 0.0, 1.0);
    }`;
  // The picture's row 0 at the top; texelFetch reads exact texels, so every pixel is its colour.
  const kColourNumbers = `#version 300 es
    precision highp float;
    precision highp int;
    uniform highp usampler2D numbers;
    uniform sampler2D colours;
    uniform int height;
    uniform int factor;
    out vec4 colour;
    void main() {
      ivec2 at = ivec2(gl_FragCoord.xy) / factor;
      uint n = texelFetch(numbers, ivec2(at.x, height - 1 - at.y), 0).r;
      colour = texelFetch(colours, ivec2(int(n), 0), 0);
    }`;

  // Whether a WebGL 2 context runs on a GPU: one that the processor emulates (SwiftShader,
  // llvmpipe: what a browser without a usable GPU offers) costs many times what a 2D canvas does.
  function onGpu(gl) {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    return !/swiftshader|llvmpipe|softpipe|software|basic render/i.test(renderer);
  }

  // Whether WebGL 2 runs on a GPU here. Asking costs a context of its own (a canvas takes one kind
  // of context for good), some ten milliseconds at the start, so the answer is kept for the next
  // visits of this browser (a new version asks again).
  const kGpuKey = 'lystran.gpu';
  function haveGpu() {
    try {
      const kept = JSON.parse(localStorage.getItem(kGpuKey) || 'null');
      if (kept && kept.browser === navigator.userAgent) return kept.gpu === true;
    } catch (e) { /* no storage: ask every time */ }
    const gl = document.createElement('canvas').getContext('webgl2', { failIfMajorPerformanceCaveat: true });
    const gpu = !!gl && onGpu(gl);
    if (gl && gl.getExtension('WEBGL_lose_context')) gl.getExtension('WEBGL_lose_context').loseContext();
    keepGpu(gpu);
    return gpu;
  }
  function keepGpu(gpu) {
    try {
      localStorage.setItem(kGpuKey, JSON.stringify({ browser: navigator.userAgent, gpu }));
    } catch (e) { /* no storage */ }
  }

  // `confirm`: a GPU was expected (perhaps from an earlier visit's answer); a context that is not
  // on one corrects the answer for the next visit.
  function webgl(surface, confirm) {
    const gl = surface.getContext('webgl2', { alpha: false, antialias: false, depth: false, stencil: false,
      premultipliedAlpha: false, preserveDrawingBuffer: false, powerPreference: 'low-power' });
    if (!gl) {
      if (confirm) keepGpu(false);
      return null;
    }
    if (confirm && !onGpu(gl)) keepGpu(false);
    const kNumbers = 0, kColours = 1, kRgba = 2;  // texture units
    let program = null, heightAt = null, factorAt = null;
    let factor = 1;  // the drawing buffer is `factor` times the picture's size
    let textures = null, rgbaFramebuffer = null;
    let shown = null;  // 'numbers' or 'rgba'
    let width = 0, height = 0;
    let last = null;
    const colours = new Uint32Array(16);
    let coloursSet = false;

    // The palette's program; null where it cannot be made, and the screen takes RGBA only.
    function makeProgram() {
      const p = gl.createProgram();
      for (const [type, source] of [[gl.VERTEX_SHADER, kVertex], [gl.FRAGMENT_SHADER, kColourNumbers]]) {
        const shader = gl.createShader(type);
        gl.shaderSource(shader, source);
        gl.compileShader(shader);
        gl.attachShader(p, shader);
      }
      gl.linkProgram(p);
      if (!gl.getProgramParameter(p, gl.LINK_STATUS)) {
        if (!gl.isContextLost()) console.warn('WebGL: ' + (gl.getProgramInfoLog(p) || 'the palette program does not link') + '; drawing RGBA');
        return null;
      }
      gl.useProgram(p);
      gl.uniform1i(gl.getUniformLocation(p, 'numbers'), kNumbers);
      gl.uniform1i(gl.getUniformLocation(p, 'colours'), kColours);
      heightAt = gl.getUniformLocation(p, 'height');
      factorAt = gl.getUniformLocation(p, 'factor');
      return p;
    }
    function makeTexture(unit) {
      const t = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      return { texture: t, unit, width: 0, height: 0 };
    }
    // Every GL object, made anew after a lost context came back.
    function setUp() {
      program = makeProgram();
      screen.takesColourNumbers = program !== null;
      textures = { numbers: makeTexture(kNumbers), colours: makeTexture(kColours), rgba: makeTexture(kRgba) };
      gl.activeTexture(gl.TEXTURE0 + kColours);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 16, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      rgbaFramebuffer = gl.createFramebuffer();
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
      shown = null;
      coloursSet = false;
      width = height = 0;
    }
    // Allocates texture `t` at the picture's size; true when it did (all of it is to be uploaded).
    function sizeTexture(t, internalFormat, format) {
      if (t.width === width && t.height === height) return false;
      gl.activeTexture(gl.TEXTURE0 + t.unit);
      gl.texImage2D(gl.TEXTURE_2D, 0, internalFormat, width, height, 0, format, gl.UNSIGNED_BYTE, null);
      t.width = width;
      t.height = height;
      if (t === textures.rgba) {
        gl.bindFramebuffer(gl.READ_FRAMEBUFFER, rgbaFramebuffer);
        gl.framebufferTexture2D(gl.READ_FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t.texture, 0);
        gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);
      }
      return true;
    }
    // Draws the picture `times` its size at the bottom left of the drawing buffer (all of it, at
    // the screen's factor).
    function render(times = factor) {
      if (shown === 'numbers') {
        gl.useProgram(program);
        gl.uniform1i(heightAt, height);
        gl.uniform1i(factorAt, times);
        gl.viewport(0, 0, width * times, height * times);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
      } else {
        // An RGBA picture is copied, rows turned over: the texture's row 0 is the picture's top.
        gl.bindFramebuffer(gl.READ_FRAMEBUFFER, rgbaFramebuffer);
        gl.blitFramebuffer(0, 0, width, height, 0, height * times, width * times, 0, gl.COLOR_BUFFER_BIT, gl.NEAREST);
        gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);  // read() reads the drawing buffer
      }
    }

    const screen = {
      kind: 'webgl',
      takesColourNumbers: true,
      handed: { pictures: 0, bytes: 0 },
      draw(picture) {
        last = picture;
        if (gl.isContextLost()) return;
        if (picture.width !== width || picture.height !== height) {
          width = picture.width;
          height = picture.height;
        }
        sizeSurface(surface, width * factor, height * factor);
        const heap = picture.heap();
        let rows = picture.rows;
        if (picture.colours) {
          if (!program) throw new Error('this WebGL screen takes RGBA pictures');
          if (sizeTexture(textures.numbers, gl.R8UI, gl.RED_INTEGER)) rows = [0, height];
          const wanted = new Uint32Array(heap.buffer, picture.colours, 16);
          let same = coloursSet;
          for (let i = 0; i < 16 && same; ++i) same = colours[i] === wanted[i];
          if (!same) {
            colours.set(wanted);
            coloursSet = true;
            gl.activeTexture(gl.TEXTURE0 + kColours);
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 16, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(colours.buffer));
          }
          gl.activeTexture(gl.TEXTURE0 + kNumbers);
          for (let i = 0; i < rows.length; i += 2) {
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, rows[i], width, rows[i + 1] - rows[i], gl.RED_INTEGER, gl.UNSIGNED_BYTE,
                             heap, picture.pixels + rows[i] * width);
          }
          shown = 'numbers';
          screen.handed.bytes += rowCount(rows) * width + (same ? 0 : 64);
        } else {
          if (sizeTexture(textures.rgba, gl.RGBA8, gl.RGBA)) rows = [0, height];
          gl.activeTexture(gl.TEXTURE0 + kRgba);
          for (let i = 0; i < rows.length; i += 2) {
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, rows[i], width, rows[i + 1] - rows[i], gl.RGBA, gl.UNSIGNED_BYTE,
                             heap, picture.pixels + rows[i] * width * 4);
          }
          shown = 'rgba';
          screen.handed.bytes += rowCount(rows) * width * 4;
        }
        ++screen.handed.pictures;
        render();
      },
      // What is on the canvas, read back from the drawing buffer (drawn again first: once shown,
      // a buffer that is not preserved may be blank). GL's rows run bottom to top.
      read() {
        if (!shown || gl.isContextLost()) return new ImageData(Math.max(1, width), Math.max(1, height));
        // At its own size, read, and then as it was.
        render(1);
        const pixels = new Uint8Array(width * height * 4);
        gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        if (factor !== 1) render();
        const image = new ImageData(width, height);
        const row = width * 4;
        for (let y = 0; y < height; ++y) image.data.set(pixels.subarray((height - 1 - y) * row, (height - y) * row), y * row);
        return image;
      },
      enlarge(n) {
        n = Math.max(1, Math.round(n) || 1);
        if (n === factor) return;
        factor = n;
        if (!shown || gl.isContextLost()) return;
        sizeSurface(surface, width * factor, height * factor);
        render();
      },
    };

    surface.addEventListener('webglcontextlost', (event) => event.preventDefault());
    surface.addEventListener('webglcontextrestored', () => {
      setUp();
      // A palette program that no longer links leaves the next frame to come whole, as RGBA.
      if (last && (program || !last.colours)) screen.draw(whole(last));
    });
    setUp();
    return screen;
  }

  // options.use: 'auto' (the default: WebGL 2 on a GPU, else a 2D canvas), 'webgl' (WebGL 2 even
  // where a processor emulates the GPU) or '2d'; options.offscreen: false draws on the canvas
  // itself, synchronized with the page's rendering steps.
  function create(canvas, options = {}) {
    const use = options.use || 'auto';
    const offscreen = options.offscreen !== false;
    if (use === 'webgl' || (use === 'auto' && haveGpu())) {
      const surface = surfaceOf(canvas, offscreen);
      // A context asked for in vain leaves the surface free for another kind.
      return webgl(surface, use !== 'webgl') || canvas2d(surface);
    }
    if (offscreen && drawsDesynchronized()) return canvas2d(canvas, true);
    return canvas2d(surfaceOf(canvas, offscreen));
  }

  return { create };
})();
