// SPDX-License-Identifier: GPL-2.0-or-later
// The page's keeping, sharing and replaying: Save picture (F12, or Ctrl+S where the browser keeps F12),
// Save session, Copy link, Save GIF and Save video of the session so far, and replays of links, files and
// ?steps=N, held on screen as canvas-render --replay makes them. The live session's recipe comes from the
// module (platform/web/web_keep.cpp); reading files, replays and PNG files run in a worker (keep-worker.js)
// so that the page stays responsive; the GIF and the video are made in workers of their own by gif/'s
// makers (save-gif.js), loaded when first asked for. The host script imports it, the module calls it as
// Module.keep.
// @ts-check
import { hook, stats } from './hook.js';
import { kMostBytes, linkTo, readLink } from './links.js';
import { kMostSteps, options, problems, program, unit } from './params.js';
import { Module } from './program-module.js';

const kPalette = [[0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170],
  [170, 85, 0], [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
  [255, 85, 255], [255, 255, 85], [255, 255, 255]];

/** @type {(id: string) => any} */
const $ = (id) => document.getElementById(id);

// --- What the page shows --------------------------------------------------------------------------------
/** @typedef {{ pixels: Uint8Array, recipe: string }} Picture a picture and the recipe that paints it */
/** @typedef {{ resolve: (m: any) => void, reject: (e: Error) => void, onProgress: ((p: any) => void) | null }} Reply */
let state = 'live';     // live | replaying | held
/** @type {Worker | null} */
let worker = null;
/** @type {Reply | null} */
let workerReply = null;  // the request waiting for the worker's answer
/** @type {((e: Event) => void) | null} */
let startNow = null;     // starts the program live while the module waits for the start
/** @type {(Picture & { ticks: number, steps: number }) | null} */
let held = null;         // while a picture is held
/** @type {Picture | null} */
let ended = null;        // of the last live run once it ended
/** @type {((picture: Picture) => void)[]} */
let takes = [];          // requests waiting for the live run's next whole step
/** @type {{ recipe: string, steps: number } | null} */
let fileWaiting = null;  // to replay once the live run has stopped
let sessionStarted = false;
let running = false;     // the module runs the program live (from the start's gesture to its end)
/** @type {AbortController | null} */
let making = null;       // of the GIF or video being made
let measuring = false;   // the worker works out the length of a session to be made into a GIF or video
// The browser's own encoders make the video (WebCodecs); without them there is no Save video.
const canMakeVideo = typeof VideoEncoder === 'function' && typeof AudioEncoder === 'function';
hook.canMakeVideo = canMakeVideo;
/** @type {string | null} */
let continuing = null;   // the held session's recipe, which the next live run carries on from

// A message stays a few seconds, or until the next one.
const kMessageMs = 8000;
let messageTimer = 0;
/** @param {string} text */
function say(text) {
  if ($('keep-message').textContent !== text) {
    clearTimeout(messageTimer);
    if (text) messageTimer = setTimeout(() => say(''), kMessageMs);
  }
  $('keep-message').textContent = text;
  saidAt = performance.now();
  // The line keeps its place while it is empty, so that nothing moves when it speaks.
  $('keep-line').classList.toggle('quiet', !$('keep-message').textContent && $('keep-progress').hidden &&
                                  $('keep-link').hidden);
}
// The next thing a person does after a message has been read for a moment puts it away.
let saidAt = 0;
/** @param {Event} e */
function noted(e) {
  if (!$('keep-message').textContent || performance.now() - saidAt < 1000) return;
  if (e.target instanceof Node && $('keep-line').contains(e.target)) return;
  say('');
}

// The link field shows the link of the picture it was made for, and goes with it.
function dropLink() {
  $('keep-link').hidden = true;
  $('keep-link').value = '';
  say($('keep-message').textContent);
}

/** @param {Uint8Array} pixels colour indices */
function paint(pixels) {
  const canvas = $('screen');
  const image = new ImageData(640, 480);
  for (let i = 0; i < pixels.length; ++i) {
    const c = kPalette[pixels[i] & 15];
    image.data[4 * i] = c[0];
    image.data[4 * i + 1] = c[1];
    image.data[4 * i + 2] = c[2];
    image.data[4 * i + 3] = 255;
  }
  canvas.getContext('2d', { alpha: false }).putImageData(image, 0, 0);
  canvas.style.visibility = 'visible';
  ++stats.paints;
}

// A button that cannot act now looks it, and says why when pressed (a disabled button would say nothing);
// `why` is empty when it can act.
const kKeepButtons = ['keep-save-picture', 'keep-save-session', 'keep-copy-link', 'keep-save-gif', 'keep-save-video'];
/** @param {string} id @param {string} why */
function allow(id, why) {
  const button = $(id);
  if (button.dataset.title === undefined) button.dataset.title = button.title;
  button.setAttribute('aria-disabled', String(why !== ''));
  button.dataset.why = why;
  button.title = why ? `Not now: ${why}` : button.dataset.title;
}
const refused = (/** @type {string} */ id) => $(id).getAttribute('aria-disabled') === 'true';

function buttons() {
  const canKeep = state === 'held' || (state === 'live' && (ended !== null || sessionStarted));
  const why = state === 'replaying' ? 'a replay is being made' : canKeep ? '' : 'nothing to keep yet: start the program first';
  for (const id of ['keep-save-picture', 'keep-save-session', 'keep-copy-link']) allow(id, why);
  const moving = making !== null ? 'a GIF or video is being made' : '';
  for (const id of ['keep-save-gif', 'keep-save-video']) allow(id, why || moving);
  $('keep-save-video').hidden = !canMakeVideo;
  $('keep-continue').hidden = state !== 'held';
}

// --- The worker -----------------------------------------------------------------------------------------
// One request at a time: each waits for the answers to those before it.
/** @type {Promise<unknown>} */
let asked = Promise.resolve();
/**
 * keep-worker.js's answer to `request` (its header lists them).
 * @param {object} request @param {Transferable[]} transfer @param {((p: any) => void) | null} onProgress
 * @returns {Promise<any>}
 */
function ask(request, transfer = [], onProgress = null) {
  const answer = asked.then(() => askNow(request, transfer, onProgress));
  asked = answer.catch(() => {});
  return answer;
}

/** @param {object} request @param {Transferable[]} transfer @param {((p: any) => void) | null} onProgress */
function askNow(request, transfer, onProgress) {
  const asking = worker ?? (worker = new Worker('keep-worker.js'));
  return new Promise((resolve, reject) => {
    workerReply = { resolve, reject, onProgress };
    asking.onmessage = (e) => {
      const m = e.data;
      if (m.progress) {
        if (workerReply && workerReply.onProgress) workerReply.onProgress(m.progress);
        return;
      }
      const reply = workerReply;
      workerReply = null;
      if (!reply) return;
      if (m.error) reject(new Error(m.error));
      else resolve(m);
    };
    asking.onerror = (e) => {
      const reply = workerReply;
      workerReply = null;
      worker = null;
      if (reply) reply.reject(new Error(e.message || 'the worker failed'));
    };
    asking.postMessage(request, transfer);
  });
}

// --- Replays ---------------------------------------------------------------------------------------------
// Replays `recipe` off the page's thread and holds its last picture; the page answers all the while.
// `from`: 'link', 'file' or 'steps', for what the page says of the held picture.
/** @param {string} recipe @param {number} steps @param {string} from */
async function replay(recipe, steps, from) {
  dropLink();
  state = 'replaying';
  stats.state = 'replaying';
  stats.progress = { step: 0, steps };
  $('overlay').hidden = true;
  $('keep-progress').hidden = false;
  $('keep-progress-text').textContent = `Replaying: 0 of ${steps} ${unit(program)}`;
  say('');
  buttons();
  try {
    const m = await ask({ replay: recipe, most: kMostSteps[program] }, [], (p) => {
      stats.progress = p;
      $('keep-progress-text').textContent = `Replaying: ${p.step} of ${p.steps} ${unit(program)}`;
    });
    const picture = /** @type {NonNullable<typeof held>} */ (m.held);
    held = picture;
    ended = null;
    state = 'held';
    paint(picture.pixels);
    Module.host.pictureHeld(picture.ticks, picture.steps, from);
    $('overlay').hidden = true;
  } catch (error) {
    state = 'live';
    stats.state = ended ? 'ended' : 'waiting';
    say(error.message === 'cancelled' ? 'Replay cancelled.' : `Not replayed: ${error.message}.`);
    $('overlay').hidden = !startNow;
  } finally {
    $('keep-progress').hidden = making === null;
    stats.progress = null;
    say($('keep-message').textContent);
    buttons();
  }
}

// Cancel stops whatever the progress line shows: a GIF or video being made, a replay.
function cancel() {
  if (making) making.abort();
  if ((state !== 'replaying' && !measuring) || !worker) return;
  worker.terminate();
  worker = null;
  const reply = workerReply;
  workerReply = null;
  if (reply) reply.reject(new Error('cancelled'));
}

// A file's bytes or a link's recipe: read by the worker, then replayed here, or opened as a link on the
// other program's page.
/** @param {Uint8Array} bytes @param {boolean} fromLink */
async function open(bytes, fromLink) {
  let opened;
  try {
    opened = (await ask({ open: bytes }, [bytes.buffer])).opened;
  } catch (error) {
    say(`Cannot replay it: ${error.message}.`);
    return;
  }
  if (opened.program !== program) {
    location.assign(await linkTo(opened.program, opened.recipe));
    return;
  }
  if (opened.steps > kMostSteps[program]) {
    say(`Not replayed: ${opened.steps} ${unit(program)} is more than the ${kMostSteps[program]} a recipe holds.`);
    return;
  }
  if (fromLink || !running) {
    replay(opened.recipe, opened.steps, fromLink ? 'link' : 'file');
  } else {
    // The live run ends first; the module then waits for the start, and the replay follows.
    fileWaiting = opened;
    Module._web_keep_stop();
  }
}

/** @param {File | undefined} file */
function openFile(file) {
  if (!file) return;
  if (file.size > kMostBytes) {
    say(`Cannot replay it: ${file.name} is larger than a picture or recipe of this page can be.`);
    return;
  }
  // A folder, or a file gone or unreadable since it was chosen, has no bytes to give.
  file.arrayBuffer().then((buffer) => open(new Uint8Array(buffer), false),
                          () => say(`Cannot replay it: ${file.name} cannot be read (a folder, or a file moved or unreadable).`));
}

// --- Keeping ---------------------------------------------------------------------------------------------
// The picture on screen and its recipe: at once when the picture stands still, else at the live run's
// next whole step.
/** @returns {Promise<Picture>} */
function take() {
  if (state === 'held' && held) return Promise.resolve({ pixels: held.pixels, recipe: held.recipe });
  if (state === 'live' && ended && !sessionStarted) return Promise.resolve(ended);
  if (state === 'live' && Module._web_keep_take && Module._web_keep_take())
    return new Promise((resolve) => takes.push(resolve));
  return Promise.reject(new Error('nothing to keep yet: start the program first'));
}

// Why a session's recipe would not replay here, or null: said before a link or file is handed out.
/** @param {string} recipe */
function unreplayable(recipe) {
  const ends = [...recipe.matchAll(/^\{"steps":(\d+)\}$/gm)];
  const steps = ends.length ? Number(ends[ends.length - 1][1]) : 0;
  if (steps > kMostSteps[program])
    return `its ${steps} ${unit(program)} are more than the ${kMostSteps[program]} a recipe holds`;
  if (new TextEncoder().encode(recipe).length > kMostBytes)
    return `its recipe is longer than the ${kMostBytes >> 20} MB this page reads`;
  return null;
}

function stamp() {
  const d = new Date();
  const two = (/** @type {number} */ n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-` +
         `${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
}

// The page's one download helper (download.js), shared with the GIF and video makers.
/** @param {Blob} blob @param {string} name */
async function download(blob, name) {
  (await import('./download.js')).download(blob, name);
}

async function savePicture() {
  const name = `${program}-${stamp()}.png`;
  try {
    const picture = await take();
    const m = await ask({ png: picture.pixels.slice(), recipe: picture.recipe });
    await download(new Blob([m.png], { type: 'image/png' }), name);
    const why = unreplayable(picture.recipe);
    say(`Picture saved as ${name}${why ? `; it will not replay: ${why}` : ''}.`);
  } catch (error) {
    say(`Picture not saved: ${error.message}.`);
  }
}

async function saveSession() {
  const name = `${program}-${stamp()}.jsonl`;
  try {
    const picture = await take();
    await download(new Blob([picture.recipe], { type: 'application/jsonl' }), name);
    const why = unreplayable(picture.recipe);
    say(`Session saved as ${name}${why ? `; it will not replay here: ${why}` : ''}.`);
  } catch (error) {
    say(`Session not saved: ${error.message}.`);
  }
}

// "0:42", "14:15", "1:02:03": a time in the session.
/** @param {number} seconds */
function clock(seconds) {
  const whole = Math.max(0, Math.floor(seconds));
  const two = (/** @type {number} */ n) => String(n).padStart(2, '0');
  const h = Math.floor(whole / 3600);
  const m = Math.floor(whole / 60) % 60;
  return h ? `${h}:${two(m)}:${two(whole % 60)}` : `${m}:${two(whole % 60)}`;
}

// What a second of the session makes, measured on the makers' defaults (scale 2; a GIF at 10 frames a
// second, a video at 30) over sessions of 10 to 25 s: a GIF of tonecanvas painting with sound about 60 kB
// (its fast flashing with the sound off up to about 220 kB), of linecanvas about 45 kB (a picture a
// second); a video of either about 170 kB.
/** @typedef {'gif' | 'video'} Kind */
const kBytesPerSecond = { gif: { tonecanvas: 60000, linecanvas: 45000 }, video: { tonecanvas: 170000, linecanvas: 170000 } };
/** @param {Kind} kind @param {number} seconds */
function estimate(kind, seconds) {
  const bytes = kBytesPerSecond[kind][program] * Math.max(seconds, 1);
  return bytes < 1e6 ? `about ${Math.max(1, Math.round(bytes / 1e3))} kB` : `about ${(bytes / 1e6).toPrecision(2)} MB`;
}

// The stretches offered: the last 10 s, the last 30 s, the whole session.
const kStretches = [10, 30, 0];

// Asks which stretch of a session `seconds` long to make; resolves to its length in seconds (0: the whole
// session), or null when the dialog is closed without making anything.
/** @param {Kind} kind @param {number} seconds @returns {Promise<number | null>} */
function chooseStretch(kind, seconds) {
  const What = kind === 'gif' ? 'GIF' : 'video';
  $('export-title').textContent = `Save ${kind === 'gif' ? 'GIF' : 'video'}`;
  $('export-length').textContent = `The session so far lasts ${clock(seconds)}.`;
  for (const last of kStretches) {
    const input = $(`export-last-${last}`);
    const whole = last === 0 || last >= seconds;
    input.disabled = last !== 0 && last >= seconds;
    $(`export-size-${last}`).textContent = input.disabled ? '(the session is shorter)' : estimate(kind, whole ? seconds : last);
  }
  // A long session offers its end first: the whole of it would be large.
  const first = seconds > 60 ? 30 : 0;
  $(`export-last-${first}`).checked = true;
  $('export-start').textContent = `Make the ${What}`;
  stats.exportDialog = { seconds };
  const dialog = $('export-dialog');
  dialog.returnValue = '';
  // Opened at its top, on its Close button, as the page's other dialogs.
  dialog.showModal();
  dialog.scrollTop = 0;
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => {
      stats.exportDialog = null;
      const chosen = kStretches.find((last) => $(`export-last-${last}`).checked) ?? 0;
      resolve(dialog.returnValue === 'start' ? chosen : null);
    }, { once: true });
  });
}

// Save GIF and Save video: the session so far (its recipe at the next whole step, or the held or ended
// picture's), or its last 10 or 30 seconds, run again in virtual time off the page's thread by
// canvas-render's own code, with the desktop's defaults: the whole session's GIF as canvas-render --replay
// RECIPE --gif makes it, frame for frame, and a stretch's frames as they are in the whole.
/** @param {Kind} kind */
async function saveMoving(kind) {
  const what = kind === 'gif' ? 'GIF' : 'video';
  const What = kind === 'gif' ? 'GIF' : 'Video';
  const name = `${program}-${stamp()}.${kind === 'gif' ? 'gif' : 'webm'}`;
  const controller = new AbortController();
  making = controller;
  buttons();
  try {
    const picture = await take();
    // The session's length, from a replay that paints only its last picture.
    $('keep-progress-text').textContent = 'Working out how long the session is…';
    $('keep-progress').hidden = false;
    say('');
    measuring = true;
    let seconds;
    try {
      seconds = (await ask({ replay: picture.recipe, most: kMostSteps[program] })).held.seconds;
    } catch (error) {
      throw error.message === 'cancelled' ? new DOMException('Cancelled', 'AbortError') : error;
    } finally {
      measuring = false;
      if (state !== 'replaying') $('keep-progress').hidden = true;
      say($('keep-message').textContent);
    }
    const last = await chooseStretch(kind, seconds);
    if (last === null) return;
    const from = last > 0 && seconds > last ? seconds - last : 0;
    const part = from > 0 ? ` of the last ${last} s` : '';
    const show = (/** @type {{ seconds: number }} */ p) => {
      stats.making = p;
      $('keep-progress-text').textContent =
          `Making the ${what}${part}: ${clock(Math.min(p.seconds, seconds))} of ${clock(seconds)}`;
    };
    stats.making = { step: 0, seconds: 0 };
    $('keep-progress-text').textContent = `Making the ${what}${part}: ${clock(0)} of ${clock(seconds)}`;
    $('keep-progress').hidden = false;
    say('');
    // Fetched the first time it is asked for (the service worker keeps it for offline use).
    const makers = await import('./save-gif.js').catch(() => {
      throw new Error(`the ${what} maker could not be fetched (is the page offline?)`);
    });
    const run = { recipe: picture.recipe, fromSeconds: from };
    const options = { signal: controller.signal, onProgress: show };
    const made = await (kind === 'gif' ? makers.saveGif(run, name, options) : makers.saveVideo(run, name, options));
    stats.made = { name, recipe: picture.recipe, size: made.size, fromSeconds: from, seconds };
    say(`${What}${part} saved as ${name}.`);
  } catch (error) {
    say(error.name === 'AbortError' ? `${What} cancelled.` : `${What} not saved: ${error.message}.`);
  } finally {
    making = null;
    stats.making = null;
    if (state !== 'replaying') $('keep-progress').hidden = true;
    say($('keep-message').textContent);
    buttons();
  }
}

async function copyLink() {
  try {
    const picture = await take();
    const why = unreplayable(picture.recipe);
    if (why) throw new Error(`the session would not replay from a link: ${why}`);
    const link = await linkTo(program, picture.recipe);
    stats.link = link;
    const field = $('keep-link');
    field.value = link;
    field.hidden = false;
    say('');
    field.focus();
    field.select();
    try {
      await navigator.clipboard.writeText(link);
      say('Link copied.');
    } catch {
      say('Copy the link from the field.');
    }
  } catch (error) {
    say(`No link: ${error.message}.`);
  }
}

// --- Calls from the module (Module.keep) and the host script ----------------------------------------------
/** @type {import('./program-module.js').KeepCalls} */
Module.keep = {
  sessionStarted(ticks) {
    sessionStarted = true;
    ended = null;
    stats.sessionTicks = ticks;
    history.replaceState(null, '', `?program=${program}&ticks=${ticks}`);
    buttons();
  },
  // The recipe the run about to start carries on from, or null.
  continuation: () => continuing,
  continuationTaken() {
    continuing = null;
  },
  // The run catches up with the held session (steps 0: it has, and is live).
  catchingUp(step, steps) {
    stats.catchingUp = steps > 0;
    say(steps > 0 ? `Catching up with the session: ${step} of ${steps} ${unit(program)}` : '');
  },
  taken(pixels, recipe, isEnd) {
    const picture = { pixels, recipe };
    if (isEnd) {
      ended = picture;
      sessionStarted = false;
      running = false;
      buttons();
    }
    for (const resolve of takes.splice(0)) resolve(picture);
  },
};

// The module waits for the start: a file dropped while the program ran is replayed now, and a held
// picture or a replay keeps the start's overlay away. `start` starts the program live.
/** @param {boolean} again @param {(e: Event) => void} start */
function waiting(again, start) {
  startNow = start;
  running = false;
  sessionStarted = false;
  buttons();
  if (fileWaiting) {
    const file = fileWaiting;
    fileWaiting = null;
    replay(file.recipe, file.steps, 'file');
  }
  if (state !== 'live') {
    $('overlay').hidden = true;
    stats.state = state === 'held' ? 'picture' : 'replaying';
  }
}

function started() {
  dropLink();
  startNow = null;
  running = true;
  state = 'live';
  held = null;
  ended = null;
  buttons();
}

// The held session goes on live: the module replays its keys to its end, then the page's keys count.
function continueLive() {
  if (state !== 'held' || !startNow || !held) return;
  continuing = held.recipe;
  state = 'live';
  startNow(new Event('click'));
}

// --- The page's controls -----------------------------------------------------------------------------------
function setUp() {
  const actions = [savePicture, saveSession, copyLink, () => saveMoving('gif'), () => saveMoving('video')];
  kKeepButtons.forEach((id, i) => $(id).addEventListener('click', () => {
    if (refused(id)) say(`${$(id).textContent}: not now, ${$(id).dataset.why}.`);
    else actions[i]();
  }));
  $('keep-continue').addEventListener('click', continueLive);
  document.addEventListener('pointerdown', noted, true);
  document.addEventListener('keydown', noted, true);
  // Keys typed in the dialog are the dialog's, not the program's.
  $('export-dialog').addEventListener('keydown', (/** @type {Event} */ e) => e.stopPropagation());
  $('keep-cancel').addEventListener('click', cancel);
  $('keep-file').addEventListener('change', (/** @type {Event} */ e) =>
    openFile(/** @type {HTMLInputElement} */ (e.target).files?.[0]));
  // A file dragged over the page: a sign over the picture says it can be dropped.
  let dragged = 0;
  const dragging = (/** @type {boolean} */ on) => document.body.classList.toggle('dropping', on);
  document.addEventListener('dragenter', (e) => {
    if (!e.dataTransfer || !e.dataTransfer.types.includes('Files')) return;
    ++dragged;
    dragging(true);
  });
  document.addEventListener('dragleave', () => {
    if (dragged > 0 && --dragged === 0) dragging(false);
  });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    dragged = 0;
    dragging(false);
    openFile(e.dataTransfer?.files[0]);
  });
  // F12 saves the picture whenever there is one to save; else (and before) it is the browser's.
  window.addEventListener('keydown', (e) => {
    const save = e.key === 'F12' || ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 's' || e.key === 'S'));
    if (!save || refused('keep-save-picture')) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    savePicture();
  }, true);
  say(problems.join(' '));
  buttons();
  // A link's picture, else ?steps's.
  readLink().catch((error) => {
    say(error.message);
    return null;
  }).then((recipe) => {
    if (recipe) open(recipe, true);
    else if (options.steps >= 1) {
      const ticks = Math.max(options.ticks, 0);
      const recipeText = `${JSON.stringify({ format: 'canvas-recipe', version: 1, program, ticks })}\n` +
                         '{"at":0,"key":"space"}\n' + `{"steps":${options.steps}}\n`;
      replay(recipeText, options.steps, 'steps');
    }
  });
}

setUp();

/** What the host script asks of the keeping. */
export const keep = {
  /** Whether the page holds a picture (or is making one) rather than showing the live run. */
  holding: () => state !== 'live',
  waiting,
  started,
};
