// The preview page: shows the module's options panel as the tool's server
// describes it, the frame for the current values, and Render and Save. The
// server pushes its state to every open page, so that each shows what it holds.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const DESC_ITEM_LIST = 16;
const DESC_FLOAT = 3;
const DESC_MINI_SLIDER = 15;
const STREAM_SILENCE_MS = 3000; // the server says something every second
const FALLBACK_POLL_MS = 500;

const $ = (id) => document.getElementById(id);

// What the page knows; tests read it through window.lensmist.
const page = {
  state: null,
  view: 'result',
  framesDrawn: 0,
  lastLatency: null, // ms from a change to its frame on screen
  lastServerMs: null,
  busy: 0, // requests in flight
  depth: null, // Float32Array of the depth pass
  scale: 1,
  tx: 0,
  ty: 0,
  wipe: false,
  wipeAt: 0.5, // of the frame's width: input to the left, the view to the right
  builtFor: '', // the control layout the panel's elements were made for
  drawnFor: '', // the settings the frame on screen shows
  pushes: 0, // states the server pushed
  streaming: false,
  stopped: null, // the notice shown once the server has stopped
  frameShown: null, // the index of the frame whose depth pass page.depth holds
};
window.lensmist = page;

async function api(path, body) {
  page.busy++;
  try {
    const options = { headers: { 'X-Lensmist-Token': token } };
    if (body !== undefined) {
      options.method = 'POST';
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body);
    }
    const response = await fetch(path, options);
    const type = response.headers.get('Content-Type') || '';
    const data = type.startsWith('application/json') ? await response.json() : await response.arrayBuffer();
    if (!response.ok) {
      const error = new Error((data && data.error) || data.message || `HTTP ${response.status}`);
      error.data = data;
      error.status = response.status;
      throw error;
    }
    return { data, response };
  } finally {
    page.busy--;
  }
}

function showStatus(text, isError) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('error', !!isError);
}

function depthText(depth) {
  if (depth === 'inf') return '∞ (none)';
  if (typeof depth !== 'number') return String(depth);
  return Number.isInteger(depth) ? String(depth) : depth.toPrecision(6).replace(/\.?0+$/, '');
}

function shortText(value) {
  if (typeof value !== 'number') return depthText(value);
  return Number(value.toPrecision(3)).toString();
}

const counted = (n) => n.toLocaleString('en-US');

// ---- the options panel ------------------------------------------------------

// The field holds single precision: the shortest text that reads back as it.
function floatText(value) {
  for (let digits = 1; digits <= 9; digits++) {
    const text = Number(value.toPrecision(digits));
    if (Math.fround(text) === Math.fround(value)) return String(text);
  }
  return String(value);
}

// The two objects a click places are shown as what they are to the user.
function itemText(items, id, name) {
  const index = items.findIndex((item) => item.id === id);
  if (index >= 0 && items[index].focusPoint) return index === 0 ? 'clicked point (near)' : 'clicked point (far)';
  return name;
}

function itemOptions(select, items, withNone) {
  select.textContent = '';
  if (withNone) select.append(new Option('(none)', '0'));
  for (const item of items) select.append(new Option(itemText(items, item.id, item.name), String(item.id)));
}

function fieldError(number, text) {
  const element = $(`control-${number}`);
  const shown = $(`control-${number}-error`);
  if (!element || !shown) return;
  shown.textContent = text || '';
  shown.hidden = !text;
  element.setAttribute('aria-invalid', text ? 'true' : 'false');
}

function buildControls(state) {
  const box = $('controls');
  box.textContent = '';
  for (const control of state.controls) {
    const id = `control-${control.number}`;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = control.label;
    label.title = control.typeName;
    box.append(label);
    let element;
    const extra = [];
    if (control.kind === DESC_ITEM_LIST) {
      element = document.createElement('select');
      itemOptions(element, state.items, true);
      element.addEventListener('change', () => setControl(control.number, Number(element.value)));
    } else if (control.kind === DESC_MINI_SLIDER) {
      element = document.createElement('input');
      element.type = 'range';
      element.min = control.slider.lowest;
      element.max = control.slider.highest;
      element.step = 1;
      const shown = document.createElement('output');
      shown.id = `${id}-value`;
      shown.htmlFor = id;
      element.addEventListener('input', () => {
        shown.textContent = element.value;
        setControl(control.number, Number(element.value));
      });
      element.dataset.output = shown.id;
      extra.push(shown);
    } else {
      // Typed text goes to the server as it is, so that it is refused in the
      // words of the command line.
      element = document.createElement('input');
      element.type = 'text';
      element.inputMode = 'decimal';
      element.spellcheck = false;
      element.addEventListener('change', () => setControlText(control.number, element.value));
      const error = document.createElement('p');
      error.id = `${id}-error`;
      error.className = 'field-error';
      error.setAttribute('role', 'alert');
      error.hidden = true;
      extra.push(error);
    }
    element.id = id;
    element.dataset.kind = control.kind;
    element.dataset.number = control.number;
    box.append(element, ...extra);
  }
  const chooser = $('focus-object');
  itemOptions(chooser, state.items.filter((item) => !item.focusPoint), true);
  const prompt = new Option('choose an object…', '');
  prompt.disabled = true;
  chooser.prepend(prompt);
}

function showControls(state) {
  const layout = JSON.stringify(state.controls.map((c) => [c.number, c.kind, c.label, c.typeName, c.slider]));
  if (layout !== page.builtFor) {
    buildControls(state);
    page.builtFor = layout;
  }
  const locked = !state.panelOpen || !!state.busy || !!page.stopped;
  const why = state.busy || (page.stopped ? 'The preview has stopped' : '');
  for (const control of state.controls) {
    const element = $(`control-${control.number}`);
    if (!element) continue;
    element.disabled = locked;
    element.title = why;
    if (document.activeElement === element && element.type === 'text') continue;
    if (element.getAttribute('aria-invalid') === 'true' && element.type === 'text') continue;
    element.value = control.kind === DESC_FLOAT ? floatText(control.value) : String(control.value);
    if (element.dataset.output) $(element.dataset.output).textContent = String(control.value);
  }
  // The object both lists show, if they show the same one.
  const s = state.settings;
  const chooser = $('focus-object');
  const both = s.nearItem === s.farItem && [...chooser.options].some((o) => o.value === String(s.nearItem));
  if (document.activeElement !== chooser) chooser.value = both ? String(s.nearItem) : '';
  for (const id of ['panel-ok', 'panel-cancel', 'focus-object', 'offer-use']) {
    const element = $(id);
    if (element.dataset.title === undefined) element.dataset.title = element.title;
    element.disabled = locked;
    element.title = why || element.dataset.title;
  }
}

function showWarnings(state) {
  const list = $('warnings');
  list.textContent = '';
  if (state.refused) {
    const item = document.createElement('li');
    item.className = 'refused';
    item.textContent = `${state.refused}; Render, Save and the command line wait for a value lensmist render takes`;
    list.append(item);
  }
  for (const warning of state.warnings || []) {
    const item = document.createElement('li');
    item.textContent = warning;
    list.append(item);
  }
}

function showFocusNotes(state) {
  const surface = state.surface;
  $('reach').textContent = `Click: focus on the surface under the pointer — the pixels up to ${surface.radius} px ` +
    `around it whose depth changes smoothly (at most ${shortText(surface.stepPercent)}% from pixel to pixel), ` +
    `within ±${shortText(surface.reachPercent)}% of its depth. Shift-click widens the focus range to include ` +
    'the surface; Alt-click (or Ctrl-click) focuses on the single depth under the pointer. Wheel zooms, ' +
    'dragging pans.';
  if (!surface.clicked) $('surface').textContent = '–';
  else if (surface.single) $('surface').textContent = `single depth ${depthText(surface.depth)}`;
  else {
    $('surface').textContent = `${depthText(surface.nearest)} to ${depthText(surface.farthest)} ` +
      `(${counted(surface.pixels)} px, clicked at ${depthText(surface.depth)})`;
  }

  const offer = state.offer;
  $('offer').hidden = !offer;
  if (offer) {
    $('offer-text').textContent = `Focus on object: ${offer.name} keeps its depth ${depthText(offer.depth)} ` +
      `in focus, but only ${counted(offer.sharp)} of ${counted(state.sharp.of)} pixels stay sharp: the ` +
      `object's surface lies in front of that depth. A depth of focus area of ${floatText(offer.focusArea)} ` +
      `keeps the pixels within ${shortText(offer.within)} of it sharp (${counted(offer.sharpWithOffer)} pixels).`;
    const use = $('offer-use');
    use.textContent = `Use ${floatText(offer.focusArea)}`;
    use.dataset.value = String(offer.focusArea);
  }
}

function frameText(frame) {
  return `${frame.label}, ${Number(frame.time.toFixed(4))} s`;
}

// The slider for a sequence; hidden for a still.
function showFrames(state) {
  $('frames').hidden = state.frames.length < 2;
  const slider = $('frame-slider');
  slider.max = String(state.frames.length - 1);
  if (document.activeElement !== slider) slider.value = String(state.frame);
  $('frame-label').textContent = frameText(state.frames[Number(slider.value)] || state.frames[state.frame]);
  if (page.frameShown !== null && page.frameShown !== state.frame) {
    fetchDepth().catch(() => {});
    // The wipe's input layer is that of the frame shown.
    page.inputLoaded = false;
    if (page.wipe) setWipe(true);
  }
}

async function fetchDepth() {
  const frame = page.state.frame;
  const { data } = await api('/api/depth');
  page.depth = new Float32Array(data);
  page.frameShown = frame;
}

function showState(state) {
  page.state = state;
  showFrames(state);
  document.title = `${state.title || 'Lensmist'} – preview`;
  $('title').textContent = state.title || 'Lensmist';
  showControls(state);
  const s = state.settings;
  const named = (id, name) => (name ? ` (${itemText(state.items, id, name)})` : '');
  $('near-depth').textContent = depthText(s.nearDepth) + named(s.nearItem, s.nearName);
  $('far-depth').textContent = depthText(s.farDepth) + named(s.farItem, s.farName);
  $('command').textContent = state.command || `(none: ${state.refused})`;
  showWarnings(state);
  showFocusNotes(state);
  showBusy(state);
  if (state.panelFailure) showStatus(`The module's options panel failed (result ${state.panelFailure})`, true);
  else if (!page.stopped && !$('status').classList.contains('error')) {
    showStatus(`${state.width} × ${state.height}${state.fields ? ', fields' : ''}`);
  }
  showRender(state.render);
  showLegend();
}

// Render and Save are refused while the other runs, or while the panel holds
// a value the command line refuses; each says why.
function showBusy(state) {
  const busy = $('busy');
  busy.hidden = !state.busy;
  busy.textContent = state.busy || '';
  const render = $('render');
  const save = $('save');
  const stopped = page.stopped ? 'The preview has stopped' : '';
  render.disabled = !!stopped || !state.output || !!state.busy || !!state.refused;
  render.title = stopped || state.busy || state.refused ||
    (state.output ? `Render through the module into ${state.output}` : 'Start the preview with -o FILE to render');
  save.disabled = !!stopped || !state.settingsOutput.binary || !!state.busy || !!state.refused;
  save.title = stopped || state.busy || state.refused ||
    (state.settingsOutput.binary ? 'Save through the module\'s saveInstance' : 'Start the preview with -o or --save-settings to save');
}

async function refreshState() {
  const { data } = await api('/api/state');
  showState(data);
  followState(data);
  return data;
}

// Every change: the server answers with the new state, then the frame follows.
// Changes go to the server one after the other, so that the last answer shown
// is that of the last change.
let changes = Promise.resolve();

function change(path, body, onError) {
  const started = performance.now();
  page.busy++;
  changes = changes.then(async () => {
    try {
      const { data } = await api(path, body);
      showState(data);
      if ($('status').classList.contains('error')) showStatus(`${data.width} × ${data.height}`);
      requestFrame(started);
      return true;
    } catch (error) {
      if (onError) onError(error);
      else showStatus(error.message, true);
      await refreshState().catch(() => {});
      return false;
    } finally {
      page.busy--;
    }
  });
  return changes;
}

// A change asked for while a render or a save runs is refused at once, never
// kept to be sent later.
function refusedNow() {
  const why = page.stopped ? 'The preview has stopped' : page.state && page.state.busy;
  if (!why) return false;
  showStatus(why, true);
  return true;
}

function setControl(number, value) {
  if (refusedNow()) return Promise.resolve(false);
  return change('/api/control', { number, value });
}

function setControlText(number, text) {
  if (refusedNow()) return Promise.resolve(false);
  return change('/api/control', { number, text }, (error) => fieldError(number, error.message)).then((done) => {
    if (done) fieldError(number, '');
    return done;
  });
}

// ---- pushed state -----------------------------------------------------------

function settingsKey(state) {
  return JSON.stringify([state.frame, state.settings, state.points]);
}

// A state from elsewhere (another tab, the module): the frame follows it.
function followState(state) {
  if (!page.drawnFor || settingsKey(state) === page.drawnFor) return;
  const [drawnFrame] = JSON.parse(page.drawnFor);
  if (drawnFrame !== state.frame || page.view === 'result' || page.view === 'focus') requestFrame();
}

function pushed(state) {
  page.pushes++;
  showState(state);
  followState(state);
}

function readWithin(reader, ms) {
  let timer;
  const silence = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('the server went silent')), ms);
  });
  return Promise.race([reader.read(), silence]).finally(() => clearTimeout(timer));
}

// Follows the server's event stream; returns when it ends.
async function listen() {
  let response;
  try {
    response = await fetch('/api/events', { headers: { 'X-Lensmist-Token': token } });
  } catch (error) {
    return 'lost';
  }
  if (response.status === 503) return 'full';
  if (!response.ok || !response.body) return 'lost';
  page.streaming = true;
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  try {
    for (;;) {
      const { value, done } = await readWithin(reader, STREAM_SILENCE_MS);
      if (done) return 'lost';
      buffer += decoder.decode(value, { stream: true });
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        let kind = 'message';
        let data = '';
        for (const line of block.split('\n')) {
          if (line.startsWith('event: ')) kind = line.slice(7);
          else if (line.startsWith('data: ')) data += line.slice(6);
        }
        if (kind === 'state') pushed(JSON.parse(data));
        else if (kind === 'stopped') {
          serverStopped(JSON.parse(data));
          return 'stopped';
        }
      }
    }
  } catch (error) {
    return 'lost';
  } finally {
    page.streaming = false;
    reader.cancel().catch(() => {});
  }
}

async function follow() {
  for (;;) {
    const ended = await listen();
    if (ended === 'stopped') return;
    if (ended === 'full') {
      // Enough pages hold a stream: this one asks now and then instead.
      for (;;) {
        await new Promise((resolve) => setTimeout(resolve, FALLBACK_POLL_MS));
        try {
          const { data } = await api('/api/state');
          pushed(data);
        } catch (error) {
          if (error.status === undefined) return serverStopped(null);
        }
      }
    }
    // The stream broke: a server that still answers gets a new one.
    try {
      await api('/api/state');
    } catch (error) {
      if (error.status === undefined) return serverStopped(null);
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

function serverStopped(farewell) {
  if (page.stopped) return;
  const job = page.state && page.state.render;
  let text = 'The preview has stopped';
  if (farewell) {
    text += ` (${farewell.message})`;
    if (farewell.render) text += `. ${farewell.render.charAt(0).toUpperCase()}${farewell.render.slice(1)}`;
  } else {
    text += ': its server does not answer any more';
    if (job && job.state === 'running') {
      text += `. The render that was running (${Math.floor(job.permille / 10)}%) did not report an end; ` +
        `look at ${job.path} before trusting it`;
    }
  }
  text += '. Start lensmist preview again and open the address it prints; this one no longer works.';
  page.stopped = text;
  page.stoppedAt = Date.now();
  const notice = $('stopped');
  notice.textContent = text;
  notice.hidden = false;
  showStatus('Stopped', true);
  if (page.state) showState(page.state);
  $('render-cancel').disabled = true;
}

// ---- the frame --------------------------------------------------------------

let frameInFlight = null;
let frameAgain = null;

// One frame fetch at a time; changes made meanwhile are folded into the next.
function requestFrame(started = performance.now()) {
  if (frameInFlight) {
    if (frameAgain === null || started < frameAgain) frameAgain = started;
    return frameInFlight;
  }
  frameInFlight = (async () => {
    let since = started;
    for (;;) {
      await fetchFrame(since);
      if (frameAgain === null) break;
      since = frameAgain;
      frameAgain = null;
    }
  })().finally(() => {
    frameInFlight = null;
  });
  return frameInFlight;
}

// Draws the pixels of a frame answer on `canvas`; true when its size changed.
function drawPixels(canvas, data) {
  const words = new DataView(data, 0, 8);
  const width = words.getUint32(0, true);
  const height = words.getUint32(4, true);
  const resized = canvas.width !== width || canvas.height !== height;
  if (resized) {
    canvas.width = width;
    canvas.height = height;
  }
  const pixels = new Uint8ClampedArray(data, 8, width * height * 4);
  canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
  return resized;
}

async function fetchWholeFrame() {
  const { data, response } = await api(`/api/frame?view=${page.view}`);
  const fetched = performance.now();
  if (drawPixels($('frame'), data)) fitView();
  return { response, fetched };
}

async function fetchFrame(started) {
  try {
    const asked = performance.now();
    const key = page.state ? settingsKey(page.state) : '';
    // Large frames: what the viewport shows, at the size it shows it (viewport_frame.js).
    const { response, fetched } = lensmistViewport.takes(page)
      ? await lensmistViewport.draw(page, api, $('frame'), $('viewport'), fitView)
      : await fetchWholeFrame();
    page.drawnFor = key;
    page.framesDrawn++;
    page.lastLatency = performance.now() - started;
    page.lastParts = { change: asked - started, fetch: fetched - asked, draw: performance.now() - fetched };
    page.lastServerMs = Number(response.headers.get('X-Render-Milliseconds'));
    $('timing').textContent = `${page.view} frame: ${page.lastServerMs.toFixed(0)} ms on the server, ` +
      `${page.lastLatency.toFixed(0)} ms from the change to the screen`;
  } catch (error) {
    showStatus(error.message, true);
  }
}

function placeCanvas() {
  $('layers').style.transform = `translate(${page.tx}px, ${page.ty}px) scale(${page.scale})`;
  $('zoom').textContent = `${Math.round(page.scale * 100)}%`;
  placeWipe();
  lensmistViewport.moved(page, $('viewport'), requestFrame);
}

function fitView() {
  const viewport = $('viewport');
  const canvas = $('frame');
  const scale = Math.min(viewport.clientWidth / canvas.width, viewport.clientHeight / canvas.height);
  page.scale = scale > 0 && Number.isFinite(scale) ? scale : 1;
  page.tx = (viewport.clientWidth - canvas.width * page.scale) / 2;
  page.ty = (viewport.clientHeight - canvas.height * page.scale) / 2;
  placeCanvas();
}

function zoomAt(clientX, clientY, scale) {
  const rect = $('viewport').getBoundingClientRect();
  const x = clientX - rect.left;
  const y = clientY - rect.top;
  const next = Math.min(32, Math.max(0.05, scale));
  page.tx = x - ((x - page.tx) * next) / page.scale;
  page.ty = y - ((y - page.ty) * next) / page.scale;
  page.scale = next;
  placeCanvas();
}

function zoomOne() {
  const rect = $('viewport').getBoundingClientRect();
  zoomAt(rect.left + rect.width / 2, rect.top + rect.height / 2, 1);
}

// The frame's pixel under a pointer position, or null outside the frame.
function pixelAt(clientX, clientY) {
  const canvas = $('frame');
  const rect = canvas.getBoundingClientRect();
  const x = Math.floor(((clientX - rect.left) / rect.width) * canvas.width);
  const y = Math.floor(((clientY - rect.top) / rect.height) * canvas.height);
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return null;
  return { x, y };
}

function colorAt(canvas, pixel) {
  if (canvas.width <= pixel.x || canvas.height <= pixel.y) return null;
  return Array.from(canvas.getContext('2d').getImageData(pixel.x, pixel.y, 1, 1).data);
}

const VIEW_NAMES = { result: 'result', input: 'input', depth: 'depth pass', focus: 'focus map' };

function showPixel(pixel) {
  page.pointer = pixel;
  if (!pixel) {
    $('pixel').textContent = '–';
    $('pixel-depth').textContent = '–';
    $('pixel-color').textContent = '–';
    return;
  }
  $('pixel').textContent = `${pixel.x}, ${pixel.y}`;
  const depth = page.depth && page.state ? page.depth[pixel.y * page.state.width + pixel.x] : undefined;
  $('pixel-depth').textContent = depth === undefined ? '–' : depthText(depth);
  // The wipe shows the input left of its line, the chosen view right of it.
  const onInput = page.wipe && pixel.x < page.wipeAt * $('frame').width;
  const rgba = colorAt(onInput ? $('wipe-input') : $('frame'), pixel);
  const name = onInput ? 'input' : VIEW_NAMES[page.view];
  $('pixel-color').textContent = rgba ? `${name}: R ${rgba[0]} G ${rgba[1]} B ${rgba[2]} A ${rgba[3]}` : '–';
  page.pointerColor = rgba;
}

// ---- the A/B wipe -----------------------------------------------------------

async function setWipe(on) {
  page.wipe = on;
  $('wipe').checked = on;
  const input = $('wipe-input');
  if (on && !page.inputLoaded) {
    try {
      const { data } = await api('/api/frame?view=input');
      drawPixels(input, data);
      page.inputLoaded = true;
    } catch (error) {
      showStatus(error.message, true);
    }
  }
  input.hidden = !on;
  $('wipe-handle').hidden = !on;
  placeWipe();
}

function placeWipe() {
  const canvas = $('frame');
  const input = $('wipe-input');
  const right = (1 - page.wipeAt) * 100;
  input.style.clipPath = `inset(0 ${right}% 0 0)`;
  $('wipe-handle').style.left = `${page.tx + page.wipeAt * canvas.width * page.scale}px`;
}

// ---- the legend -------------------------------------------------------------

function showLegend() {
  const legend = $('legend');
  const state = page.state;
  const showing = state && (page.view === 'depth' || page.view === 'focus');
  legend.hidden = !showing;
  legend.dataset.view = showing ? page.view : '';
  if (!showing) return;
  const ticks = $('legend-ticks');
  ticks.textContent = '';
  const tick = (at, text) => {
    const span = document.createElement('span');
    span.style.left = `${at * 100}%`;
    span.textContent = text;
    ticks.append(span);
  };
  if (page.view === 'depth') {
    const d = state.legend.depth;
    $('legend-title').textContent = 'Depth pass: depth in scene units';
    $('legend-bar').style.background = 'linear-gradient(to right, #fff, #000)';
    if (!d.any) {
      $('legend-note').textContent = 'No pixel holds a surface depth.';
      return;
    }
    const middle = d.logarithmic ? Math.sqrt(d.nearest * d.farthest) : (d.nearest + d.farthest) / 2;
    tick(0, shortText(d.nearest));
    tick(0.5, shortText(middle));
    tick(1, shortText(d.farthest));
    $('legend-note').textContent = `${d.logarithmic ? 'Logarithmic' : 'Linear'} from the 1st to the 99th ` +
      'percentile, nearer and farther clamped; blue: sky or no depth.';
  } else {
    const largest = state.legend.focus.largestRadius;
    $('legend-title').textContent = 'Focus map: box radius in pixels';
    $('legend-bar').style.background = 'linear-gradient(to right, #000, #fff)';
    tick(0, '0 (sharp)');
    if (largest > 1) tick(0.5, shortText(largest / 2));
    tick(1, `${largest} px`);
    $('legend-note').textContent = `Black pixels stay sharp: ${counted(state.sharp.pixels)} of ${counted(state.sharp.of)}.`;
  }
}

// ---- the viewport -----------------------------------------------------------

function setView(view) {
  page.view = view;
  const radio = document.querySelector(`input[name=view][value=${view}]`);
  if (radio) radio.checked = true;
  showLegend();
  return requestFrame();
}

function setupViewport() {
  const viewport = $('viewport');
  let press = null;
  let dragWipe = false;
  $('wipe-handle').addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    dragWipe = true;
    event.stopPropagation();
    event.preventDefault();
  });
  viewport.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    press = { x: event.clientX, y: event.clientY, tx: page.tx, ty: page.ty, moved: false };
  });
  window.addEventListener('mousemove', (event) => {
    if (dragWipe) {
      const rect = $('frame').getBoundingClientRect();
      page.wipeAt = Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width));
      placeWipe();
      return;
    }
    if (press) {
      const dx = event.clientX - press.x;
      const dy = event.clientY - press.y;
      if (!press.moved && Math.hypot(dx, dy) > 4) {
        press.moved = true;
        viewport.classList.add('panning');
      }
      if (press.moved) {
        page.tx = press.tx + dx;
        page.ty = press.ty + dy;
        placeCanvas();
      }
    }
    if (viewport.contains(event.target)) showPixel(pixelAt(event.clientX, event.clientY));
  });
  window.addEventListener('mouseup', (event) => {
    if (dragWipe) {
      dragWipe = false;
      return;
    }
    if (!press) return;
    const clicked = !press.moved;
    press = null;
    viewport.classList.remove('panning');
    if (!clicked) return;
    const pixel = pixelAt(event.clientX, event.clientY);
    if (!pixel) return;
    // Alt-click, or Ctrl-click where the desktop keeps Alt-drag for itself.
    page.lastClick = { x: pixel.x, y: pixel.y, widen: event.shiftKey, single: event.altKey || event.ctrlKey };
    if (refusedNow()) return;
    change('/api/focus', page.lastClick);
  });
  viewport.addEventListener('wheel', (event) => {
    event.preventDefault();
    zoomAt(event.clientX, event.clientY, page.scale * Math.pow(1.0015, -event.deltaY));
  }, { passive: false });
  window.addEventListener('resize', fitView);
}

const KEYS = {
  f: fitView,
  1: zoomOne,
  r: () => setView('result'),
  i: () => setView('input'),
  d: () => setView('depth'),
  m: () => setView('focus'),
  w: () => setWipe(!page.wipe),
};

function setupKeys() {
  window.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (target && (target.tagName === 'INPUT' && target.type !== 'radio' && target.type !== 'checkbox' ||
        target.tagName === 'SELECT' || target.tagName === 'TEXTAREA')) return;
    const action = KEYS[event.key.toLowerCase()];
    if (!action) return;
    event.preventDefault();
    action();
  });
}

// ---- render and save --------------------------------------------------------

function timeLeftText(seconds) {
  if (!(seconds >= 0)) return '';
  if (seconds < 1) return ', under a second left';
  if (seconds < 90) return `, about ${Math.round(seconds)} s left`;
  return `, about ${Math.round(seconds / 60)} min left`;
}

function showRender(job) {
  const running = job.state === 'running';
  $('render-cancel').disabled = !running || !!page.stopped;
  const progress = $('render-progress');
  progress.max = 1000;
  progress.value = running || job.state === 'done' ? job.permille : 0;
  const message = $('render-message');
  message.textContent = running
    ? `Rendering: ${(job.permille / 10).toFixed(0)}%${timeLeftText(job.secondsLeft)}`
    : job.message;
  message.classList.toggle('error', job.state === 'failed' || job.state === 'cancelled');
  message.dataset.state = job.state;
  message.dataset.serial = job.serial;
}

async function startRender() {
  try {
    const { data } = await api('/api/render', {});
    showState(data);
  } catch (error) {
    $('render-message').textContent = error.message;
    $('render-message').classList.add('error');
  }
}

async function saveSettings() {
  const format = document.querySelector('input[name=format]:checked').value;
  const message = $('save-message');
  message.textContent = 'Saving…';
  message.classList.remove('error');
  if (page.state) showState({ ...page.state, busy: 'Saving the settings: the options panel is closed until they are written' });
  try {
    const { data } = await api('/api/save', { format });
    message.textContent = data.message;
    message.dataset.state = data.state;
  } catch (error) {
    message.textContent = error.message;
    message.classList.add('error');
    message.dataset.state = 'failed';
  }
  await refreshState().catch(() => {});
}

// ---- start ------------------------------------------------------------------

function setupButtons() {
  $('panel-ok').addEventListener('click', () => !refusedNow() && change('/api/panel', { confirm: true }));
  $('panel-cancel').addEventListener('click', () => !refusedNow() && change('/api/panel', { confirm: false }));
  $('focus-object').addEventListener('change', () => {
    if (refusedNow()) return;
    const id = Number($('focus-object').value);
    change('/api/focus-object', { item: id });
  });
  $('offer-use').addEventListener('click', () => {
    const field = page.state && page.state.controls.find((c) => c.kind === DESC_FLOAT);
    if (field) setControlText(field.number, $('offer-use').dataset.value);
  });
  for (const radio of document.querySelectorAll('input[name=view]')) {
    radio.addEventListener('change', () => setView(radio.value));
  }
  $('zoom-fit').addEventListener('click', fitView);
  $('zoom-one').addEventListener('click', zoomOne);
  $('wipe').addEventListener('change', () => setWipe($('wipe').checked));
  $('render').addEventListener('click', startRender);
  $('render-cancel').addEventListener('click', () => api('/api/render/cancel', {}).catch(() => {}));
  $('save').addEventListener('click', saveSettings);
  const slider = $('frame-slider');
  slider.addEventListener('input', () => {
    if (page.state) $('frame-label').textContent = frameText(page.state.frames[Number(slider.value)]);
  });
  slider.addEventListener('change', () => change('/api/show-frame', { index: Number(slider.value) }));
}

async function start() {
  setupButtons();
  setupViewport();
  setupKeys();
  try {
    await refreshState();
    await requestFrame();
    await fetchDepth();
    page.ready = true;
  } catch (error) {
    showStatus(`Cannot reach the preview: ${error.message}`, true);
    return;
  }
  follow();
}

start();
