// The frame as the viewport shows it: only the part on screen, at the size it
// is shown (the server averages the pixels each screen pixel covers), and the
// frame's own pixels wherever it is shown at 1:1 or larger. The page's canvas
// keeps the whole frame's size; a part sent smaller is drawn scaled up over
// its place, which the page's zoom then shows at the size it was sent.
'use strict';

window.lensmistViewport = (() => {
  // Frames of more pixels than this are sent by parts.
  const WHOLE_FRAME_PIXELS = 1 << 21;
  let shown = null; // the part drawn last: { view, x, y, w, h, ow, oh }
  let moveTimer = null;

  // What the viewport shows of a width x height frame placed at (tx, ty),
  // scaled by `scale`; null when none of it is in view.
  function region(width, height, viewport, tx, ty, scale) {
    const x = Math.max(0, Math.floor(-tx / scale));
    const y = Math.max(0, Math.floor(-ty / scale));
    const right = Math.min(width, Math.ceil((viewport.clientWidth - tx) / scale));
    const bottom = Math.min(height, Math.ceil((viewport.clientHeight - ty) / scale));
    if (right <= x || bottom <= y) return null;
    const w = right - x, h = bottom - y;
    const density = Math.min(1, scale * (window.devicePixelRatio || 1));
    const size = (length) => Math.max(1, Math.min(length, Math.ceil(length * density)));
    return { x, y, w, h, ow: size(w), oh: size(h) };
  }

  function takes(page) {
    return !!page.state && page.state.width * page.state.height > WHOLE_FRAME_PIXELS;
  }

  // Fetches what the viewport shows of `view` and draws it into `canvas`;
  // sizes the canvas to the frame first (and calls fit()).
  async function draw(page, api, canvas, viewport, fit) {
    const { width, height } = page.state;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      fit();
    }
    const part = region(width, height, viewport, page.tx, page.ty, page.scale) ||
      { x: 0, y: 0, w: width, h: height, ow: 1, oh: 1 };
    const query = `view=${page.view}&x=${part.x}&y=${part.y}&w=${part.w}&h=${part.h}` +
      `&ow=${part.ow}&oh=${part.oh}`;
    const { data, response } = await api(`/api/frame-view?${query}`);
    const fetched = performance.now();
    const words = new DataView(data, 0, 8);
    const ow = words.getUint32(0, true);
    const oh = words.getUint32(4, true);
    const image = new ImageData(new Uint8ClampedArray(data, 8, ow * oh * 4), ow, oh);
    const context = canvas.getContext('2d');
    if (ow === part.w && oh === part.h) {
      context.putImageData(image, part.x, part.y);
    } else {
      const bitmap = await createImageBitmap(image);
      context.clearRect(part.x, part.y, part.w, part.h);
      context.drawImage(bitmap, part.x, part.y, part.w, part.h);
      bitmap.close();
    }
    shown = { view: page.view, ...part };
    return { response, fetched };
  }

  // After a pan or zoom: a new frame once the view settles, if it shows
  // pixels the part drawn last does not hold, or holds more coarsely.
  function moved(page, viewport, requestFrame) {
    if (!takes(page)) return;
    clearTimeout(moveTimer);
    moveTimer = setTimeout(() => {
      const part = region(page.state.width, page.state.height, viewport, page.tx, page.ty, page.scale);
      if (!part || !shown) return;
      const inside = part.x >= shown.x && part.y >= shown.y &&
        part.x + part.w <= shown.x + shown.w && part.y + part.h <= shown.y + shown.h;
      const finer = part.ow / part.w > shown.ow / shown.w + 1e-9 ||
        part.oh / part.h > shown.oh / shown.h + 1e-9;
      if (!inside || finer || shown.view !== page.view) requestFrame();
    }, 80);
  }

  return { region, takes, draw, moved };
})();
