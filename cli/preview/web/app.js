// The preview page: shows the module's options panel as the tool's server
// describes it, the frame for the current values, and Render and Save.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const DESC_ITEM_LIST = 16;
const DESC_FLOAT = 3;
const DESC_MINI_SLIDER = 15;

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
  builtFor: '', // the control layout the panel's elements were made for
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
    if (control.kind === DESC_ITEM_LIST) {
      element = document.createElement('select');
      itemOptions(element, state.items, true);
      element.addEventListener('change', () => setControl(control.number, Number(element.value)));
    } else if (control.kind === DESC_FLOAT) {
      element = document.createElement('input');
      element.type = 'number';
      element.step = 'any';
      element.addEventListener('change', () => {
        const value = element.valueAsNumber;
        if (Number.isFinite(value)) setControl(control.number, value);
        else showStatus(`${control.label}: a number is needed`, true);
      });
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
      box.append(element, shown);
      element.id = id;
      element.dataset.kind = control.kind;
      element.dataset.number = control.number;
      continue;
    } else {
      element = document.createElement('input');
      element.type = 'number';
      element.addEventListener('change', () => setControl(control.number, element.valueAsNumber));
    }
    element.id = id;
    element.dataset.kind = control.kind;
    element.dataset.number = control.number;
    box.append(element);
  }
  itemOptions($('focus-object'), state.items, true);
  $('focus-object').value = '0';
}

function showControls(state) {
  const layout = JSON.stringify(state.controls.map((c) => [c.number, c.kind, c.label, c.typeName, c.slider]));
  if (layout !== page.builtFor) {
    buildControls(state);
    page.builtFor = layout;
  }
  for (const control of state.controls) {
    const element = $(`control-${control.number}`);
    if (!element) continue;
    element.disabled = !state.panelOpen;
    if (document.activeElement === element && element.type === 'number') continue;
    element.value = control.kind === DESC_FLOAT ? floatText(control.value) : String(control.value);
    if (element.dataset.output) $(element.dataset.output).textContent = String(control.value);
  }
  $('panel-ok').disabled = !state.panelOpen;
  $('panel-cancel').disabled = !state.panelOpen;
  $('focus-object').disabled = !state.panelOpen;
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
  if (page.frameShown !== null && page.frameShown !== state.frame) fetchDepth().catch(() => {});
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
  $('command').textContent = state.command;
  $('render').disabled = !state.output || state.render.state === 'running';
  $('render').title = state.output ? `Render through the module into ${state.output}` : 'Start the preview with -o FILE to render';
  $('save').disabled = !state.settingsOutput.binary;
  $('save').title = state.settingsOutput.binary ? 'Save through the module\'s saveInstance' : 'Start the preview with -o or --save-settings to save';
  if (state.panelFailure) showStatus(`The module's options panel failed (result ${state.panelFailure})`, true);
  else if (!state.panelOpen && state.render.state === 'running') showStatus('Rendering through the module…');
  else showStatus(`${state.width} × ${state.height}${state.fields ? ', fields' : ''}`);
  showRender(state.render);
}

async function refreshState() {
  const { data } = await api('/api/state');
  showState(data);
  return data;
}

// Every change: the server answers with the new state, then the frame follows.
// Changes go to the server one after the other, so that the last answer shown
// is that of the last change.
let changes = Promise.resolve();

function change(path, body) {
  const started = performance.now();
  page.busy++;
  changes = changes.then(async () => {
    try {
      const { data } = await api(path, body);
      showState(data);
      requestFrame(started);
    } catch (error) {
      showStatus(error.message, true);
      await refreshState().catch(() => {});
    } finally {
      page.busy--;
    }
  });
  return changes;
}

function setControl(number, value) {
  return change('/api/control', { number, value });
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

async function fetchWholeFrame() {
  const { data, response } = await api(`/api/frame?view=${page.view}`);
  const fetched = performance.now();
  const words = new DataView(data, 0, 8);
  const width = words.getUint32(0, true);
  const height = words.getUint32(4, true);
  const canvas = $('frame');
  const resized = canvas.width !== width || canvas.height !== height;
  if (resized) {
    canvas.width = width;
    canvas.height = height;
  }
  const pixels = new Uint8ClampedArray(data, 8, width * height * 4);
  canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
  if (resized) fitView();
  return { response, fetched };
}

async function fetchFrame(started) {
  try {
    const asked = performance.now();
    // Large frames: what the viewport shows, at the size it shows it (viewport_frame.js).
    const { response, fetched } = lensmistViewport.takes(page)
      ? await lensmistViewport.draw(page, api, $('frame'), $('viewport'), fitView)
      : await fetchWholeFrame();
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
  $('frame').style.transform = `translate(${page.tx}px, ${page.ty}px) scale(${page.scale})`;
  $('zoom').textContent = `${Math.round(page.scale * 100)}%`;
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

// The frame's pixel under a pointer position, or null outside the frame.
function pixelAt(clientX, clientY) {
  const canvas = $('frame');
  const rect = canvas.getBoundingClientRect();
  const x = Math.floor(((clientX - rect.left) / rect.width) * canvas.width);
  const y = Math.floor(((clientY - rect.top) / rect.height) * canvas.height);
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return null;
  return { x, y };
}

function showPixel(pixel) {
  if (!pixel) {
    $('pixel').textContent = '–';
    $('pixel-depth').textContent = '–';
    return;
  }
  $('pixel').textContent = `${pixel.x}, ${pixel.y}`;
  const depth = page.depth && page.state ? page.depth[pixel.y * page.state.width + pixel.x] : undefined;
  $('pixel-depth').textContent = depth === undefined ? '–' : depthText(depth);
}

function setupViewport() {
  const viewport = $('viewport');
  let press = null;
  viewport.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    press = { x: event.clientX, y: event.clientY, tx: page.tx, ty: page.ty, moved: false };
  });
  window.addEventListener('mousemove', (event) => {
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
    if (event.target === viewport || event.target === $('frame')) showPixel(pixelAt(event.clientX, event.clientY));
  });
  window.addEventListener('mouseup', (event) => {
    if (!press) return;
    const clicked = !press.moved;
    press = null;
    viewport.classList.remove('panning');
    if (!clicked) return;
    const pixel = pixelAt(event.clientX, event.clientY);
    if (!pixel) return;
    page.lastClick = { x: pixel.x, y: pixel.y, widen: event.shiftKey };
    change('/api/focus', page.lastClick);
  });
  viewport.addEventListener('wheel', (event) => {
    event.preventDefault();
    zoomAt(event.clientX, event.clientY, page.scale * Math.pow(1.0015, -event.deltaY));
  }, { passive: false });
  window.addEventListener('resize', fitView);
}

// ---- render and save --------------------------------------------------------

let polling = false;

function showRender(job) {
  const running = job.state === 'running';
  $('render-cancel').disabled = !running;
  const progress = $('render-progress');
  if (job.total > 0) {
    progress.max = job.total;
    progress.value = Math.min(job.steps, job.total);
  } else {
    progress.removeAttribute('value');
    if (!running) progress.value = 0;
  }
  const message = $('render-message');
  message.textContent = running ? `Rendering: ${job.steps} of ${job.total || '?'} steps` : job.message;
  message.classList.toggle('error', job.state === 'failed' || job.state === 'cancelled');
  message.dataset.state = job.state;
  message.dataset.serial = job.serial;
  if (running) pollRender(job);
}

// Progress is pushed by the server: each request returns when it changes.
async function pollRender(seen) {
  if (polling) return;
  polling = true;
  try {
    let job = seen;
    while (job.state === 'running') {
      const query = `serial=${job.serial}&state=${job.state}&steps=${job.steps}`;
      ({ data: job } = await api(`/api/render/progress?${query}`));
      $('render-progress').max = job.total || 1;
      $('render-progress').value = Math.min(job.steps, job.total || 0);
      $('render-message').textContent = job.state === 'running' ? `Rendering: ${job.steps} of ${job.total || '?'} steps` : job.message;
    }
  } catch (error) {
    showStatus(error.message, true);
  } finally {
    polling = false;
  }
  await refreshState().catch(() => {});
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
  $('panel-ok').addEventListener('click', () => change('/api/panel', { confirm: true }));
  $('panel-cancel').addEventListener('click', () => change('/api/panel', { confirm: false }));
  $('focus-object').addEventListener('change', () => {
    const id = Number($('focus-object').value);
    change('/api/focus-object', { item: id });
  });
  for (const radio of document.querySelectorAll('input[name=view]')) {
    radio.addEventListener('change', () => {
      page.view = radio.value;
      requestFrame();
    });
  }
  $('zoom-fit').addEventListener('click', fitView);
  $('zoom-one').addEventListener('click', () => {
    const rect = $('viewport').getBoundingClientRect();
    zoomAt(rect.left + rect.width / 2, rect.top + rect.height / 2, 1);
  });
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
  try {
    await refreshState();
    await requestFrame();
    await fetchDepth();
    page.ready = true;
  } catch (error) {
    showStatus(`Cannot reach the preview: ${error.message}`, true);
  }
}

start();
