// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of the web backend, and the page's entry: the canvas, the start overlay and the messages,
// with the waits (waits.js), the sound device (sound.js), the key pad (keypad.js), the settings
// (settings.js) and the keeping (keep.js) beside it. The module reaches it as Module.host.
// @ts-check
import { stats } from './hook.js';
import { keep } from './keep.js';
import { setUpKeyPad, controlsKey } from './keypad.js';
import { option, program } from './params.js';
import { Module } from './program-module.js';
import { applySettings, setUpSettings } from './settings.js';
import { heardAt, openAudio, restSound, resumeSound, shownKept, soundHeard, soundOpened, soundRate, startSound,
         stopSound } from './sound.js';
import { handOver, sleep, wake } from './waits.js';

const $ = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
const canvas = /** @type {HTMLCanvasElement} */ ($('screen'));
const stage = $('stage');
const overlay = $('overlay');
const overlayText = $('overlay-text');
const status = $('status');
const again = $('again');
const graphics = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { alpha: false }));

document.title = `${program}: generative ${program === 'tonecanvas' ? 'rectangles and tones' : 'lines'}`;
$('program-name').textContent = program;
for (const table of document.querySelectorAll('[data-program]'))
  /** @type {HTMLElement} */ (table).hidden = /** @type {HTMLElement} */ (table).dataset.program !== program;
for (const link of document.querySelectorAll('[data-program-link]'))
  /** @type {HTMLElement} */ (link).hidden = /** @type {HTMLElement} */ (link).dataset.programLink === program;
/** @type {HTMLAnchorElement} */ ($('gallery-link')).href = `gallery.html?program=${program}&gallery`;
/** @type {HTMLLinkElement} */ (document.querySelector('link[rel=icon]')).href = `icons/${program}-32.png`;
// Only tonecanvas flashes.
$('flash-warning').hidden = $('calm-start-label').hidden = program !== 'tonecanvas';

// Bubbling through the document, after the control's own handlers and before the program's (the window's).
document.addEventListener('keydown', (e) => {
  if (controlsKey(e)) e.stopPropagation();
});

const workerKept = 'serviceWorker' in navigator && location.protocol !== 'file:';
if (workerKept) navigator.serviceWorker.register('sw.js').catch(() => {});
// Once a program has started, the service worker keeps the GIF and video makers too, for offline use.
let makersKept = false;
function keepMakers() {
  if (makersKept || !workerKept) return;
  makersKept = true;
  navigator.serviceWorker.ready.then((registration) => registration.active?.postMessage('keep-later')).catch(() => {});
}

// --- Picture --------------------------------------------------------------------------------------------
let paintRequested = false;
/** @type {ImageData | null} */
let picture = null;  // over the module's RGBA frame
function paint() {
  paintRequested = false;
  ++stats.frames;
  const pointer = Module._web_paint();
  // A picture the page holds (a replay, a dropped file) stays: a paint still due from the run that ended
  // before it must not cover it. The next run repaints the whole canvas.
  if (!pointer || keep.holding()) return;
  if (!picture || picture.data.buffer !== Module.HEAPU8.buffer || picture.data.byteOffset !== pointer)
    picture = new ImageData(new Uint8ClampedArray(/** @type {ArrayBuffer} */ (Module.HEAPU8.buffer), pointer, 640 * 480 * 4),
                            640, 480);
  // Only the rectangle that changed reaches the canvas.
  const rows = Module._web_painted_rows();
  const columns = Module._web_painted_columns();
  const top = rows >> 16;
  const bottom = rows & 0xffff;
  const left = columns >> 16;
  const right = columns & 0xffff;
  if (bottom > top && right > left) graphics.putImageData(picture, 0, 0, left, top, right - left, bottom - top);
  stats.paintedRows += bottom - top;
  stats.paintedPixels += (right - left) * (bottom - top);
  ++stats.paints;
  if (stats.paintTimes.length < 1000) stats.paintTimes.push(performance.now());
}

// The module asks for the animation frame at which its next picture is due: a timer until then, so
// that no frame runs only to find nothing to paint.
let paintTimer = 0;
/** @param {number} ms */
function requestPaintLater(ms) {
  clearTimeout(paintTimer);
  paintTimer = setTimeout(() => {
    paintTimer = 0;
    requestPaint();
  }, Math.max(0, Math.ceil(ms)));
}

function requestPaint() {
  clearTimeout(paintTimer);
  paintTimer = 0;
  if (paintRequested) return;
  paintRequested = true;
  requestAnimationFrame(paint);
}

// The picture at the largest 4:3 size that fits the stage, its pixels kept sharp; with "whole multiples
// only", at the largest whole multiple of 640x480 in device pixels, so that every pixel is the same size.
let wholeOnly = false;
function layout() {
  const ratio = window.devicePixelRatio || 1;
  const width = stage.clientWidth * ratio;
  const height = stage.clientHeight * ratio;
  const fit = Math.min(width / 640, height / 480);
  const whole = Math.floor(fit);
  const scale = wholeOnly && whole >= 1 ? whole : fit;
  canvas.style.width = `${Math.floor((640 * scale) / ratio)}px`;
  canvas.style.height = `${Math.floor((480 * scale) / ratio)}px`;
  stats.scale = scale;
}
window.addEventListener('resize', layout);
// Fullscreen takes the whole page: the picture with its key pad, and the bar with the way out.
const fullscreen = $('fullscreen');
document.addEventListener('fullscreenchange', () => {
  fullscreen.textContent = document.fullscreenElement ? 'Exit fullscreen' : 'Fullscreen';
  layout();
});
if (window.ResizeObserver) new ResizeObserver(layout).observe(stage);
fullscreen.addEventListener('click', () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
});

// --- The keeping menu of a small screen -------------------------------------------------------------------
// On a small screen the buttons that keep and share are behind "Keep"; on a large one the menu's button is
// not shown and the buttons stand in the bar.
const tools = $('tools');
const toolsOpen = $('tools-open');
/** @param {boolean} shown */
function showTools(shown) {
  tools.classList.toggle('open', shown);
  toolsOpen.setAttribute('aria-expanded', String(shown));
  if (!shown) return;
  // Below its button, inside the view.
  const at = toolsOpen.getBoundingClientRect();
  tools.style.top = `${Math.round(at.bottom + 4)}px`;
  tools.style.left = `${Math.round(Math.max(4, Math.min(at.left, innerWidth - tools.offsetWidth - 4)))}px`;
}
toolsOpen.addEventListener('click', () => showTools(!tools.classList.contains('open')));
// A choice made, a press elsewhere or ESC closes it; its keys are its own, not the program's.
tools.addEventListener('click', (e) => {
  if (e.target instanceof Element && e.target.closest('button')) showTools(false);
});
tools.addEventListener('change', () => showTools(false));
document.addEventListener('pointerdown', (e) => {
  if (tools.classList.contains('open') && e.target instanceof Element && !e.target.closest('#tools, #tools-open'))
    showTools(false);
}, true);
tools.addEventListener('keydown', (e) => {
  e.stopPropagation();
  if (e.key === 'Escape') {
    showTools(false);
    toolsOpen.focus();
  }
});
window.addEventListener('resize', () => showTools(false));

setUpKeyPad(layout);
setUpSettings((whole) => {
  if (wholeOnly === whole) return;
  wholeOnly = whole;
  layout();
});

// --- Start, end, held pictures --------------------------------------------------------------------------
/**
 * The first start is behind the overlay (the browser lets a page sound only after a gesture); at the end
 * the picture stays as it is, and "Start again" (or a key) starts the next run.
 * @param {number} ended
 * @returns {Promise<void>}
 */
function waitForStart(ended) {
  stats.state = ended ? 'ended' : 'waiting';
  if (ended) {
    again.classList.add('shown');
  } else {
    overlayText.textContent = 'Click, tap or press a key to start';
    overlay.hidden = false;
  }
  return new Promise((resolve) => {
    /** @param {Event} e */
    const start = (e) => {
      const target = e.target instanceof Element ? e.target : null;
      if (e instanceof KeyboardEvent) {
        if (keep.holding() || controlsKey(e)) return;  // a held picture goes on live only by its button
        // Leave the browser its own keys; any other key starts.
        if (e.key === 'F5' || e.key === 'F11' || e.key === 'F12' || e.key === 'Tab' || e.ctrlKey ||
            e.metaKey || e.altKey || e.key === 'Shift' || (target && target.closest('dialog')))
          return;
        e.preventDefault();
      } else if (target && target.closest('#calm-start-label')) {
        return;  // the overlay's own setting
      }
      e.stopImmediatePropagation();
      window.removeEventListener('keydown', start, true);
      overlay.removeEventListener('click', start);
      again.removeEventListener('click', start);
      overlay.hidden = true;
      again.classList.remove('shown');
      status.textContent = '';
      // The keys are the program's from now on, and the picture's ring says so.
      canvas.focus({ preventScroll: true });
      keep.started();
      stats.state = 'starting';
      stats.startedAt = performance.now();
      stats.paintTimes = [];
      const ready = soundOpened() ? Promise.resolve() : openAudio();
      ready.then(() => {
        stats.state = 'running';
        followStatus(true);
        keepMakers();
        resolve();
      });
    };
    window.addEventListener('keydown', start, true);
    overlay.addEventListener('click', start);
    again.addEventListener('click', start);
    keep.waiting(ended !== 0, start);
  });
}

// What the run is doing, in the module's words, while it runs.
let statusTimer = 0;
function showRunStatus() {
  if (stats.state !== 'running' || !Module._web_status) return;
  const at = Module._web_status();
  const words = new TextDecoder().decode(Module.HEAPU8.subarray(at, Module.HEAPU8.indexOf(0, at)));
  if (status.textContent !== words) status.textContent = words;
}
/** @param {boolean} on */
function followStatus(on) {
  clearInterval(statusTimer);
  if (on) statusTimer = setInterval(showRunStatus, 250);
}

/** @param {number} exitStatus */
function programEnded(exitStatus) {
  followStatus(false);
  status.textContent = exitStatus === 0 ? 'Ended.' : `Stopped with an error (${exitStatus}).`;
}

/** @param {number} ticks @param {number} steps @param {string} from */
function pictureHeld(ticks, steps, from) {
  overlay.hidden = true;
  stats.state = 'picture';
  const then = 'Continue live to go on from here.';
  if (from === 'link') status.textContent = `A picture someone shared. ${then}`;
  else if (from === 'file') status.textContent = `A picture replayed from its file. ${then}`;
  else status.textContent = `Clock reading ${ticks}, ${program === 'tonecanvas' ? 'step' : 'picture'} ${steps}. ${then}`;
}

/** @param {number} shown */
function showScreen(shown) {
  canvas.style.visibility = shown ? 'visible' : 'hidden';
}

Module.host = { sleep, wake, handOver, requestPaint, requestPaintLater, showScreen, startSound, stopSound, restSound,
                resumeSound, soundRate, soundHeard, heardAt, shownKept, waitForStart, programEnded, pictureHeld,
                option };
Module.onRuntimeInitialized = () => {
  Module.runtimeReady = true;
  applySettings();
};
applySettings();
layout();
document.documentElement.classList.remove('starting');
const script = document.createElement('script');
script.src = `${program}.js`;
document.body.appendChild(script);
