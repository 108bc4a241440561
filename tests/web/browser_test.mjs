// SPDX-License-Identifier: GPL-2.0-or-later
// The web page in headless Chromium: pictures pixel for pixel against canvas-render, keys, sound.
// node tests/web/browser_test.mjs [SITE_DIR] [CANVAS_RENDER]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync, inflateRawSync } from 'node:zlib';
import { Browser, keys, serve } from './devtools.mjs';
import { readCanvas, readPng } from './pictures.mjs';

const site = process.argv[2] || 'build-web/site';
const canvasRender = process.argv[3] || 'build/render/canvas-render';
const scratch = mkdtempSync(join(tmpdir(), 'canvas-web-test-'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The colour indices of an 8-bit indexed, non-interlaced PNG, as canvas-render writes them.
const pngIndices = (file) => readPng(file).pixels;

// canvas-render's picture: `output` is --png or --help-png.
function render(program, output, args = []) {
  const file = join(scratch, `${program}-${output}-${args.join('_')}.png`);
  execFileSync(canvasRender, [program, ...args, output, file]);
  return pngIndices(file);
}


function differences(a, b) {
  let count = 0;
  let first = -1;
  for (let i = 0; i < a.length; ++i)
    if (a[i] !== b[i]) {
      if (first < 0) first = i;
      ++count;
    }
  return count === 0 ? null : `${count} pixels differ, first at (${first % 640}, ${Math.floor(first / 640)})`;
}

function distinctColours(pixels) {
  return new Set(pixels).size;
}

// The share of the screen that is not black: the lines' lengths add up to it.
function coverage(pixels) {
  return pixels.reduce((n, v) => n + (v !== 0 ? 1 : 0), 0) / pixels.length;
}

// Frequency from the rising zero crossings of the first sounding stretch (linearly interpolated).
function pitch(samples, rate) {
  const loud = samples.findIndex((s) => Math.abs(s) > 0.02);
  let end = loud;
  for (let i = loud; i < samples.length && i - end < rate / 200; ++i) if (Math.abs(samples[i]) > 0.02) end = i;
  const crossings = [];
  for (let i = loud + 1; i <= end; ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) crossings.push(i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
  const inner = crossings.slice(2, -2);  // away from the edges of the note
  return ((inner.length - 1) * rate) / (inner[inner.length - 1] - inner[0]);
}

const { server, url } = await serve(site);
const browser = await Browser.launch();
let passed = 0;
let failed = 0;

// CANVAS_WEB_ONLY=REGEX runs only the tests whose names match.
const only = process.env.CANVAS_WEB_ONLY ? new RegExp(process.env.CANVAS_WEB_ONLY) : null;

async function test(name, body) {
  if (only && !only.test(name)) return;
  const page = { current: null, all: [] };
  const open = async (query, { wait = true } = {}) => {
    page.current = await browser.open(query.startsWith('about:') ? query : url + query);
    page.all.push(page.current);
    if (wait) await page.current.until("window.canvasTest && canvasTest.stats.state !== 'loading'");
    return page.current;
  };
  const started = Date.now();
  try {
    await body(open);
    for (const p of page.all) if (p.errors.length) throw new Error(`page errors: ${p.errors.join('; ')}`);
    ++passed;
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}: ${error.message}`);
  } finally {
    for (const p of page.all) await p.close().catch(() => {});
  }
}

// Starts the program with a click and waits for its help screen: drawn once the opening note sounds.
async function startAtHelp(page) {
  await page.until("canvasTest.stats.state === 'waiting'");
  await page.click(640, 400);
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.pulled > 0");
  await sleep(300);
}

for (const program of ['tonecanvas', 'linecanvas']) {
  await test(`${program}: the help screen is canvas-render's, pixel for pixel`, async (open) => {
    const page = await open(`?program=${program}`);
    await startAtHelp(page);
    const difference = differences(await readCanvas(page), render(program, '--help-png'));
    if (difference) throw new Error(difference);
  });
}

// The page's script keeps to itself: beside `Module`, which emscripten's classic script takes from the
// global, its one global is the test hook. Counted with the program's script blocked, since that script's
// own top-level names are globals by its nature.
await test('the page adds no globals but Module and the test hook', async (open) => {
  const page = await open('about:blank', { wait: false });
  await page.send('Network.enable');
  await page.send('Network.setBlockedURLs', { urls: ['*/tonecanvas.js'] });
  await page.send('Page.navigate', { url: `${url}?program=tonecanvas` });
  await page.until("document.querySelector('script[src=\"tonecanvas.js\"]')");
  const added = await page.evaluate(`(() => {
    const frame = document.body.appendChild(document.createElement('iframe'));
    const own = new Set(Object.getOwnPropertyNames(frame.contentWindow));
    frame.remove();
    return Object.getOwnPropertyNames(window).filter((name) => !own.has(name)).sort().join(' ');
  })()`);
  if (added !== 'Module canvasTest') throw new Error(`the page's globals: ${added}`);
  page.errors.length = 0;  // the blocked script's own complaint
});

const pictures = [
  ['tonecanvas', 0, 1], ['tonecanvas', 786520, 60], ['tonecanvas', 1573039, 300],
  ['linecanvas', 0, 1], ['linecanvas', 786520, 3], ['linecanvas', 1234567, 2],
];
for (const [program, ticks, steps] of pictures) {
  await test(`${program} ?ticks=${ticks}&steps=${steps} is canvas-render's picture`, async (open) => {
    const page = await open(`?program=${program}&ticks=${ticks}&steps=${steps}`);
    await page.until("canvasTest.stats.state === 'picture' && canvasTest.stats.paints > 0");
    const difference = differences(await readCanvas(page),
                                   render(program, '--png', ['--ticks', `${ticks}`, '--steps', `${steps}`]));
    if (difference) throw new Error(difference);
  });
}

await test('tonecanvas: opening note, painting with steady sound, keys, end and start again', async (open) => {
  const page = await open('?program=tonecanvas');
  await startAtHelp(page);
  await sleep(500);
  const rate = await page.evaluate('canvasTest.stats.sampleRate');
  const f = pitch(await page.evaluate('canvasTest.capture()'), rate);
  if (Math.abs(f / 1188.43 - 1) > 0.005) throw new Error(`opening note at ${f.toFixed(1)} Hz`);

  const help = await readCanvas(page);
  await page.press(keys.space);
  await sleep(1000);
  const first = await readCanvas(page);
  if (distinctColours(first) < 5) throw new Error('no painting after SPACE');
  const before = await page.evaluate('({ ...canvasTest.stats, paintTimes: 0 })');
  await sleep(20000);
  const after = await page.evaluate('({ ...canvasTest.stats, paintTimes: 0 })');
  const second = await readCanvas(page);
  if (!differences(first, second) || !differences(help, second)) throw new Error('the picture did not change');
  const pullRatio = (after.pulled - before.pulled) / (after.played - before.played);
  if (after.audio === 'worklet' && Math.abs(pullRatio - 1) > 0.02)
    throw new Error(`pulled ${after.pulled - before.pulled} frames while ${after.played - before.played} played`);
  // Counted over the 20 s of painting only: the test's own reads of the canvas and the capture hold the
  // page's thread for a while before and after.
  if (after.underruns !== before.underruns)
    throw new Error(`${after.underruns - before.underruns} underruns while painting`);
  console.log(`     ${after.audio} at ${rate} Hz: ${((after.played - before.played) / rate).toFixed(2)} s of audio ` +
              `clock in 20 s, pulled/played ${pullRatio.toFixed(4)}, underruns ${after.underruns} (none while painting), rests ${after.rests - before.rests}`);

  // '.' silences the sound: once the last tone has rung out the flow rests and nothing more is pulled.
  // A second '.' brings the sound back, pulled again.
  await page.press(keys.period);
  await sleep(1000);
  const loudest = await page.evaluate('new Promise((r) => setTimeout(() => r(canvasTest.stats.recentPeak), 600))');
  if (!(loudest < 0.001)) throw new Error(`sound after '.': peak ${loudest}`);
  await page.until('canvasTest.stats.resting', 5000);
  const restedAt = await page.evaluate('canvasTest.stats.pulled');
  await sleep(500);
  if ((await page.evaluate('canvasTest.stats.pulled')) !== restedAt) throw new Error('pulled while resting');
  await page.press(keys.period);
  await page.until(`!canvasTest.stats.resting && canvasTest.stats.pulled > ${restedAt} && canvasTest.stats.recentPeak > 0.05`, 5000);

  const beforeEnd = await readCanvas(page);
  await page.press(keys.space);
  await page.until("canvasTest.stats.state === 'ended'", 5000);
  // The end keeps the picture, undimmed, and says so beside it.
  const end = await page.evaluate(`({ text: document.getElementById('status').textContent,
    overlay: !document.getElementById('overlay').hidden,
    again: getComputedStyle(document.getElementById('again')).visibility,
    picture: getComputedStyle(document.getElementById('screen')).visibility })`);
  if (!/Ended/.test(end.text) || end.overlay || end.again !== 'visible' || end.picture !== 'visible')
    throw new Error(`at the end: ${JSON.stringify(end)}`);
  const afterEnd = await readCanvas(page);
  if (distinctColours(afterEnd) < 5 || coverage(afterEnd) < coverage(beforeEnd) * 0.5)
    throw new Error('the picture did not stay at the end');
  // The sound stopped with the program; the next run's opening note is heard again.
  const pulledAtEnd = await page.evaluate('canvasTest.stats.pulled');
  const again = await page.centre('#again');
  await page.click(again.x, again.y);
  await page.until(`canvasTest.stats.state === 'running' && canvasTest.stats.pulled > ${pulledAtEnd} && ` +
                   'canvasTest.stats.recentPeak > 0.05', 5000);
});

// A focused button takes its ENTER and SPACE; the program takes the keys typed at the picture, which shows it
// has them; at the end a focused button's ENTER does not start a new run.
await test("tonecanvas: keys typed at a focused button are the button's, at the picture the program's", async (open) => {
  const page = await open('?program=tonecanvas');
  await startAtHelp(page);
  await page.press(keys.space);
  await sleep(500);
  const look = `({ state: canvasTest.stats.state, muted: document.getElementById('mute').getAttribute('aria-pressed'),
    mute: document.getElementById('mute').textContent,
    focus: document.activeElement.id, ring: getComputedStyle(document.activeElement).outlineStyle,
    settings: document.getElementById('settings-dialog').open })`;
  const expect = async (what, wanted) => {
    const seen = await page.evaluate(look);
    for (const [key, value] of Object.entries(wanted))
      if (seen[key] !== value) throw new Error(`${what}: ${JSON.stringify(seen)}`);
  };
  await expect('while painting', { focus: 'screen', ring: 'solid' });
  await page.evaluate("document.getElementById('mute').focus()");
  await page.press(keys.space);
  await sleep(300);
  await expect('SPACE at the focused Mute', { state: 'running', muted: 'true', mute: 'Unmute' });
  await page.press(keys.enter);
  await sleep(300);
  await expect('ENTER at the focused Mute', { state: 'running', muted: 'false', mute: 'Mute' });
  await page.evaluate("document.getElementById('screen').focus()");
  await page.press(keys.space);
  await page.until("canvasTest.stats.state === 'ended'", 5000);
  await page.evaluate("document.getElementById('settings-open').focus()");
  await page.press(keys.enter);
  await sleep(500);
  await expect('ENTER at the focused Settings at the end', { state: 'ended', settings: true });
});

// On a touch screen every control the page shows is at least 44x44 CSS px, and a tap on the start screen
// anywhere but its own setting starts the program (the setting keeps its value).
await test('tonecanvas on a phone: touch targets of 44 px, a tap on the start screen starts', async (open) => {
  const page = await open('about:blank', { wait: false });
  await page.setViewport(390, 844, { mobile: true, scale: 3 });
  await page.send('Page.navigate', { url: `${url}?program=tonecanvas` });
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  const small = async () => page.evaluate(`[...document.querySelectorAll('button, select, a[href], input, label')]
    .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility === 'visible' &&
                   !(e.matches('input') && (e.closest('label') || e.type === 'file')))
    .map((e) => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
    .filter(([, r]) => r.width < 44 || r.height < 44)
    .map(([name, r]) => name + ' ' + r.width.toFixed(0) + 'x' + r.height.toFixed(0)).join(', ')`);
  const atStart = await small();
  if (atStart) throw new Error(`smaller than 44x44 at the start: ${atStart}`);
  // The setting is as wide as its words; the warning above it is no control.
  const label = await page.evaluate("document.getElementById('calm-start-label').getBoundingClientRect().width");
  if (label > 250) throw new Error(`Reduce flashing takes ${label} px of the start screen's width`);
  const calm = await page.evaluate("document.getElementById('calm-start').checked");
  const warning = await page.centre('#flash-warning');
  await page.tap(warning.x, warning.y);
  await page.until("canvasTest.stats.state === 'running'", 5000);
  if ((await page.evaluate("document.getElementById('calm-start').checked")) !== calm)
    throw new Error('the tap changed Reduce flashing');
  await page.evaluate("document.getElementById('tools-open').click()");
  const running = await small();
  if (running) throw new Error(`smaller than 44x44 while running, the Keep menu open: ${running}`);
});

// The bar's buttons keep their places whatever the run does: running, ended, a picture held, catching up
// with it; "Start again" and "Continue live" have a place of their own.
for (const [width, height, mobile] of [[390, 844, true], [844, 390, true], [1366, 768, false]]) {
  await test(`tonecanvas at ${width}x${height}: the bar's buttons stay where they are`, async (open) => {
    const places = `JSON.stringify([...document.querySelectorAll('#bar button, #bar label')]
      .filter((e) => e.getClientRects().length && !e.closest('#run-slot') && !e.closest('.open'))
      .map((e) => { const r = e.getBoundingClientRect(); return [e.id || e.textContent, Math.round(r.x), Math.round(r.y),
                                                                  Math.round(r.width), Math.round(r.height)]; }))`;
    const slot = "JSON.stringify(['again', 'keep-continue'].map((id) => { const r = document.getElementById(id).getBoundingClientRect(); return [Math.round(r.x), Math.round(r.y)]; }))";
    const at = async (page, state) => ({ state, places: await page.evaluate(places), slot: await page.evaluate(slot) });
    const view = async (query) => {
      const page = await open('about:blank', { wait: false });
      await page.setViewport(width, height, { mobile, scale: mobile ? 3 : 1 });
      await page.send('Page.navigate', { url: `${url}${query}` });
      await page.until("window.canvasTest && canvasTest.stats.state !== 'loading'");
      return page;
    };
    const seen = [];
    const live = await view('?program=tonecanvas');
    await live.until("canvasTest.stats.state === 'waiting'");
    const start = await live.centre('#overlay-text');
    if (mobile) await live.tap(start.x, start.y);
    else await live.click(start.x, start.y);
    await live.until("canvasTest.stats.state === 'running' && canvasTest.stats.pulled > 0");
    await sleep(300);
    await live.press(keys.space);
    await sleep(500);
    seen.push(await at(live, 'running'));
    await live.press(keys.space);
    await live.until("canvasTest.stats.state === 'ended'", 5000);
    seen.push(await at(live, 'ended'));
    const held = await view('?program=tonecanvas&ticks=786520&steps=20000');
    await held.until("canvasTest.stats.state === 'picture'", 20000);
    seen.push(await at(held, 'held'));
    await held.evaluate("document.getElementById('keep-continue').click()");
    await held.until('canvasTest.stats.catchingUp', 5000);
    seen.push(await at(held, 'catching up'));
    for (const s of seen.slice(1))
      if (s.places !== seen[0].places || s.slot !== seen[0].slot)
        throw new Error(`${s.state}: ${s.places} ${s.slot}; running: ${seen[0].places} ${seen[0].slot}`);
  });
}

// The status row says what the program is doing, in words the module gives: the wait for a key (and a tap
// on the picture is that key), the sound, the pacing delay, the tone range, a break that waits for a key. The
// key pad names each key by what it does.
await test('tonecanvas: the status row says what the program does; a tap on the picture is the help\'s key', async (open) => {
  const page = await open('?program=tonecanvas');
  await startAtHelp(page);
  const status = () => page.evaluate("document.getElementById('status').textContent");
  const expectStatus = async (what, pattern) => {
    const said = await page.until(`${pattern}.test(document.getElementById('status').textContent)`, 3000)
      .catch(async () => { throw new Error(`${what}: the status says "${await status()}"`); });
    return said;
  };
  await expectStatus('at the help screen', '/^Waiting for a key: tap the picture\\.$/');
  const picture = await page.centre('#screen');
  await page.click(picture.x, picture.y);
  await expectStatus('painting', '/^Sound on, pacing delay off, tones 640 to 1200 Hz\\.$/');
  await page.press(keys.period);
  await expectStatus("after '.'", '/^Sound off, pacing delay off/');
  await page.press(keys.period);
  await page.press(keys.enter);
  await expectStatus('after ENTER', '/^Sound on, pacing delay on/');
  await page.press({ key: 'ArrowUp', code: 'ArrowUp', vk: 38 });
  await expectStatus('after the up arrow', '/tones 640 to 1320 Hz\\.$/');
  await page.press(keys.ctrlPause);
  await expectStatus('after Ctrl+Break', '/^Break: ends at the next key\\./');
  await page.press(keys.letterA);
  await page.until("canvasTest.stats.state === 'ended'", 5000);
  const pad = await page.evaluate("[...document.querySelectorAll('#pad button')].map((b) => b.getAttribute('aria-label')).join('|')");
  if (!/Sound on\/off \. \(period key\)/.test(pad) || !/End SPACE \(space key\)/.test(pad))
    throw new Error(`the pad's names: ${pad}`);
});

await test("linecanvas: at the wait the status says so, and a tap on the picture is the key", async (open) => {
  const page = await open('?program=linecanvas');
  await startAtHelp(page);
  await page.press(keys.space);
  await sleep(300);
  await page.press(keys.space);  // wait after each picture
  await page.until("/^Waiting for a key: tap the picture\\. Lines 0.05 of the frame, wait mode on\\.$/.test(document.getElementById('status').textContent)", 8000);
  const before = await readCanvas(page);
  const picture = await page.centre('#screen');
  await page.click(picture.x, picture.y);
  for (const start = Date.now(); !differences(before, await readCanvas(page)); await sleep(200))
    if (Date.now() - start > 8000) throw new Error('the tap did not end the wait');
});

// The Keys dialog opens at its top, the program's keys first, the rest under "More", Close at the top.
// At 1366x768 the picture is the largest that fits (at least 800 px wide), a whole multiple on request.
await test('tonecanvas at 1366x768: the Keys dialog opens at the top; the picture as large as fits', async (open) => {
  const page = await open('about:blank', { wait: false });
  await page.setViewport(1366, 768);
  await page.send('Page.navigate', { url: `${url}?program=tonecanvas` });
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  const width = () => page.evaluate("document.getElementById('screen').getBoundingClientRect().width");
  if ((await width()) < 800) throw new Error(`the picture is ${await width()} px wide`);
  await page.evaluate("document.getElementById('keys-open').click()");
  await sleep(300);
  const dialog = await page.evaluate(`(() => { const d = document.getElementById('keys-dialog');
    const first = d.querySelector('table:not([hidden])').getBoundingClientRect(), box = d.getBoundingClientRect();
    return { top: d.scrollTop, focus: document.activeElement.textContent, closeAtTop: document.activeElement.closest('.dialog-top') !== null,
             firstShown: first.top >= box.top && first.bottom <= box.bottom, firstIs: d.querySelector('table:not([hidden])').dataset.program,
             more: d.querySelector('details') && !d.querySelector('details').open }; })()`);
  if (dialog.top !== 0 || dialog.focus !== 'Close' || !dialog.closeAtTop || !dialog.firstShown || dialog.firstIs !== 'tonecanvas' || !dialog.more)
    throw new Error(`the Keys dialog: ${JSON.stringify(dialog)}`);
  await page.press(keys.escape);
  await page.evaluate("document.getElementById('whole').click()");
  await sleep(200);
  if ((await width()) !== 640) throw new Error(`with whole multiples the picture is ${await width()} px wide`);
  await page.evaluate("document.getElementById('whole').click()");
});

// Fullscreen on a phone keeps the key pad and shows the way out.
await test('tonecanvas on a phone: fullscreen keeps the key pad and an exit', async (open) => {
  const page = await open('about:blank', { wait: false });
  await page.setViewport(390, 844, { mobile: true, scale: 3 });
  await page.send('Page.navigate', { url: `${url}?program=tonecanvas` });
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  const button = await page.centre('#fullscreen');
  await page.tap(button.x, button.y);
  await page.until("document.fullscreenElement && document.getElementById('fullscreen').textContent !== 'Fullscreen'", 5000);
  const seen = await page.evaluate(`(() => { const f = document.fullscreenElement, b = document.getElementById('fullscreen');
    return { pad: f.contains(document.getElementById('pad')) && !document.getElementById('pad').hidden,
             exit: f.contains(b) && b.getClientRects().length > 0 && b.textContent }; })()`);
  if (!seen.pad || seen.exit !== 'Exit fullscreen') throw new Error(`in fullscreen: ${JSON.stringify(seen)}`);
  const exit = await page.centre('#fullscreen');
  await page.tap(exit.x, exit.y);
  await page.until('!document.fullscreenElement', 5000);
});

// Each picture is shown when its tone is heard: the device says when it played each chunk, the browser's
// output timestamp when that is heard. A forced extra output latency moves when the tones are heard, and
// the pictures with them; no picture is held past the longest hold.
await test('tonecanvas: each picture is shown when its tone is heard, also with a forced output latency', async (open) => {
  const page = await open('?program=tonecanvas');
  await startAtHelp(page);
  await page.press(keys.space);
  await sleep(1000);
  const kLongestHold = 250;
  const kAdded = 40;
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const figures = [];
  for (const added of [0, kAdded]) {
    await page.evaluate(`canvasTest.stats.sync.addedLatency = ${added}; canvasTest.stats.sync.shown = []`);
    await sleep(3000);
    const sync = await page.evaluate('canvasTest.stats.sync');
    const shown = sync.shown.filter((s) => s.heard >= 0);
    if (shown.length < 40 || shown.length < 0.8 * sync.shown.length)
      throw new Error(`${sync.shown.length} pictures shown in step in 3 s, ${shown.length} with a time heard`);
    // Shown at the animation frame nearest to when it is due (heard, or at the longest hold): half a
    // display frame early at most.
    const late = shown.map((s) => s.shown - Math.min(s.heard, s.kept + kLongestHold));
    const inTime = late.filter((l) => l >= -9 && l <= 40).length / late.length;
    if (inTime < 0.9) throw new Error(`only ${(100 * inTime).toFixed(0)} % shown within 40 ms of being due: ${JSON.stringify(late.slice(0, 20))}`);
    figures.push({ heard: median(shown.map((s) => s.heard - s.kept)), shown: median(shown.map((s) => s.shown - s.kept)),
                   late: median(late), clock: sync.clock, latency: sync.outputLatency });
  }
  // An animation frame runs only when a picture is due, and puts only the rectangle that changed.
  const before = await page.evaluate('({ ...canvasTest.stats, paintTimes: 0, sync: 0 })');
  await sleep(3000);
  const after = await page.evaluate('({ ...canvasTest.stats, paintTimes: 0, sync: 0 })');
  const paints = after.paints - before.paints;
  const idleFrames = after.frames - before.frames - paints;
  const rowPixels = 640 * (after.paintedRows - before.paintedRows);
  const pixels = after.paintedPixels - before.paintedPixels;
  if (paints < 40 || idleFrames > 0.1 * paints || !(pixels < 0.9 * rowPixels))
    throw new Error(`in 3 s ${paints} paints, ${idleFrames} animation frames that painted nothing, ` +
                    `${pixels} pixels put of ${rowPixels} in the rows changed`);
  const moved = figures[1].heard - figures[0].heard;
  if (Math.abs(moved - kAdded) > 10) throw new Error(`${kAdded} ms more latency moved the tones ${moved.toFixed(1)} ms: ${JSON.stringify(figures)}`);
  for (const f of figures)
    console.log(`     heard ${f.heard.toFixed(1)} ms after drawn, shown ${f.shown.toFixed(1)} ms after (median ${f.late.toFixed(1)} ms ` +
                `after due), by ${f.clock}, output latency ${(f.latency * 1000).toFixed(1)} ms`);
});

await test("linecanvas: pictures, '+' makes longer lines, ESC ends; Ctrl+Break ends", async (open) => {
  const page = await open('?program=linecanvas');
  await startAtHelp(page);
  await page.press(keys.space);
  await sleep(1500);
  const normal = coverage(await readCanvas(page));
  // One '+' is read after each picture: three take three pictures, then the lines are 8 times as long.
  for (let i = 0; i < 3; ++i) await page.press(keys.plus);
  let longer = 0;
  for (const start = Date.now(); Date.now() - start < 15000 && !(longer > 3 * normal); await sleep(250))
    longer = coverage(await readCanvas(page));
  if (!(longer > 3 * normal))
    throw new Error(`lines cover ${normal.toFixed(3)} of the screen, then ${longer.toFixed(3)} after '+' three times`);
  await page.press(keys.escape);
  await page.until("canvasTest.stats.state === 'ended'", 10000);

  // Ctrl+Break is acted on when the program next takes a key: the key after it is dropped and the run ends.
  const again = await page.centre('#again');
  await page.click(again.x, again.y);
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.pulled > 0", 5000);
  await sleep(300);
  await page.press(keys.space);
  await sleep(500);
  await page.press(keys.ctrlPause);
  await page.press(keys.letterA);
  await page.until("canvasTest.stats.state === 'ended'", 5000);
});

// --- "Continue live": the held session carries on ---------------------------------------------------------

// ?ticks=T sets the clock as --ticks does on the desktop: however long the help screen waits, the session
// seeds where canvas-render --ticks T seeds, so its recipe (and the address the page writes) starts at T.
await test('?ticks=T is --ticks T\'s composition after any wait at the help screen', async (open) => {
  for (const wait of [100, 2500]) {
    const page = await open('?program=tonecanvas&ticks=786520');
    await startAtHelp(page);
    await sleep(wait);
    await page.press(keys.space);
    await page.until("typeof canvasTest.stats.sessionTicks === 'number'", 5000);
    const ticks = await page.evaluate('canvasTest.stats.sessionTicks');
    if (ticks !== 786520) throw new Error(`after ${wait} ms at the help screen the session starts at ${ticks}`);
    const address = await page.evaluate('location.search');
    if (!address.includes('ticks=786520')) throw new Error(`the address is ${address}`);
  }
});

const linkOf = (recipe) => `#recipe=${deflateRawSync(Buffer.from(recipe)).toString('base64url')}`;
const recipeOfLink = (link) => inflateRawSync(Buffer.from(link.split('#recipe=')[1], 'base64url')).toString();

// A linecanvas session left waiting for a key after its second picture: carried on live, the page shows the
// held picture pixel for pixel while the program waits, and a key then paints the next picture.
await test('"Continue live" carries on a held linecanvas session from its very picture', async (open) => {
  const recipe = '{"format":"canvas-recipe","version":1,"program":"linecanvas","ticks":786520}\n' +
                 '{"at":0,"key":"space"}\n{"at":2,"key":"space"}\n{"steps":2}\n';
  const page = await open(`?program=linecanvas${linkOf(recipe)}`);
  await page.until("canvasTest.stats.state === 'picture' && canvasTest.stats.paints > 0", 20000);
  const held = await readCanvas(page);
  await page.evaluate("document.getElementById('keep-continue').click()");
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.sessionTicks === 786520 && !canvasTest.stats.catchingUp");
  await sleep(1000);
  const difference = differences(await readCanvas(page), held);
  if (difference) throw new Error(`carried on: ${difference}`);
  await page.press(keys.plus);
  for (const start = Date.now(); Date.now() - start < 5000 && !differences(await readCanvas(page), held); await sleep(200));
  if (!differences(await readCanvas(page), held)) throw new Error('no new picture after a key');
});

// A tonecanvas link's picture carried on: the same session (its clock reading and keys, then more steps),
// painting with sound.
await test('"Continue live" carries on a held tonecanvas session, with sound', async (open) => {
  const page = await open('?program=tonecanvas&ticks=786520&steps=60');
  await page.until("canvasTest.stats.state === 'picture'", 20000);
  const held = await readCanvas(page);
  await page.evaluate("document.getElementById('keep-continue').click()");
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.sessionTicks === 786520 && !canvasTest.stats.catchingUp");
  await page.until('canvasTest.stats.pulled > 0 && canvasTest.stats.recentPeak > 0.05', 5000);
  await sleep(1000);
  await page.evaluate("document.getElementById('keep-copy-link').click()");
  const lines = recipeOfLink(await page.until('canvasTest.stats.link', 5000)).trim().split('\n').map((l) => JSON.parse(l));
  const steps = lines.at(-1).steps;
  if (lines[0].ticks !== 786520 || JSON.stringify(lines[1]) !== '{"at":0,"key":"space"}' || !(steps > 60))
    throw new Error(`the carried-on session: ${JSON.stringify(lines)}`);
  // Its first 60 steps are the held picture's.
  const file = join(scratch, 'carried-on.jsonl');
  writeFileSync(file, lines.slice(0, -1).map((l) => JSON.stringify(l)).join('\n') + '\n{"steps":60}\n');
  const out = join(scratch, 'carried-on.png');
  execFileSync(canvasRender, ['--replay', file, '--png', out]);
  const difference = differences(pngIndices(out), held);
  if (difference) throw new Error(`the carried-on session's step 60: ${difference}`);
  console.log(`     carried on to step ${steps}`);
});

// The module carries on from the held session's recipe as the page keeps it, in the one format a recipe has.
await test('"Continue live" hands the module the held recipe itself', async (open) => {
  const recipe = '{"format":"canvas-recipe","version":1,"program":"linecanvas","ticks":786519,"seed_tick":786520}\n' +
                 '{"at":0,"key":"space"}\n{"at":1,"key":"+"}\n{"at":2,"key":"space"}\n{"steps":2}\n';
  const page = await open(`?program=linecanvas${linkOf(recipe)}`);
  await page.until("canvasTest.stats.state === 'picture' && canvasTest.stats.paints > 0", 20000);
  const held = await readCanvas(page);
  await page.evaluate("document.getElementById('keep-copy-link').click()");
  const kept = recipeOfLink(await page.until('canvasTest.stats.link', 5000));
  if (!kept.startsWith(recipe.split('\n')[0])) throw new Error(`the held recipe: ${kept}`);
  await page.evaluate(`(() => {
    const given = Module.keep.continuation;
    Module.keep.continuation = () => { const text = given(); if (text) window.handedOver = text; return text; };
  })()`);
  await page.evaluate("document.getElementById('keep-continue').click()");
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.sessionTicks === 786519 && !canvasTest.stats.catchingUp");
  const handed = await page.evaluate('window.handedOver');
  if (handed !== kept) throw new Error(`the module was handed ${JSON.stringify(handed)}, not ${JSON.stringify(kept)}`);
  await sleep(500);
  const difference = differences(await readCanvas(page), held);
  if (difference) throw new Error(`carried on: ${difference}`);
});

// --- The page around the picture: any screen, touch, settings, offline -------------------------------------

// What keeping says has a line of its own: the picture neither moves nor is covered when a message or the
// link shows, and the message goes at the next thing done (here a tap or a click on the page) once it has
// been seen for a moment, or after a few seconds.
for (const [width, height, mobile] of [[390, 844, true], [844, 390, true], [1366, 768, false]]) {
  await test(`${width}x${height}: messages never cover the picture and go at the next action`, async (open) => {
    const page = await open('', { wait: false });
    await page.setViewport(width, height, { mobile, scale: mobile ? 3 : 1 });
    await page.send('Page.navigate', { url: `${url}?program=tonecanvas&ticks=786520&steps=30` });
    await page.until("window.canvasTest && canvasTest.stats.state === 'picture'", 20000);
    const rect = (id) => `document.getElementById('${id}').getBoundingClientRect().toJSON()`;
    const before = await page.evaluate(rect('screen'));
    await page.evaluate("document.getElementById('keep-copy-link').click()");
    await page.until("!document.getElementById('keep-link').hidden && document.getElementById('keep-message').textContent", 5000);
    const picture = await page.evaluate(rect('screen'));
    if (JSON.stringify(picture) !== JSON.stringify(before))
      throw new Error(`the picture moved from ${JSON.stringify(before)} to ${JSON.stringify(picture)}`);
    for (const id of ['keep-message', 'keep-link', 'keep-line']) {
      const r = await page.evaluate(rect(id));
      const overlap = Math.min(r.right, picture.right) > Math.max(r.left, picture.left) &&
                      Math.min(r.bottom, picture.bottom) > Math.max(r.top, picture.top);
      if (overlap || r.bottom > height + 0.5 || r.right > width + 0.5 || r.width === 0)
        throw new Error(`#${id} at ${JSON.stringify(r)}, the picture at ${JSON.stringify(picture)}`);
    }
    await sleep(1200);
    const body = await page.centre('#bar h1');
    if (mobile) await page.tap(body.x, body.y);
    else await page.click(body.x, body.y);
    await page.until("document.getElementById('keep-message').textContent === ''", 2000)
      .catch(() => { throw new Error('the message stays after a tap on the page'); });
    if (await page.evaluate("document.getElementById('keep-link').hidden")) throw new Error('the link went with the message');
  });
}

// Where the picture is and whether the page overflows, in CSS pixels.
const kGeometry = `(() => {
  const c = document.getElementById('screen').getBoundingClientRect();
  const s = document.getElementById('stage');
  return { scale: canvasTest.stats.scale, width: c.width, height: c.height, left: c.left, top: c.top, right: c.right,
           bottom: c.bottom, stageWidth: s.clientWidth, stageHeight: s.clientHeight, ratio: devicePixelRatio,
           viewWidth: innerWidth, viewHeight: innerHeight,
           scrollWidth: document.documentElement.scrollWidth, scrollHeight: document.documentElement.scrollHeight,
           pad: !document.getElementById('pad').hidden };
})()`;

function noOverflow(g) {
  if (g.scrollWidth > g.viewWidth || g.scrollHeight > g.viewHeight)
    throw new Error(`the page is ${g.scrollWidth}x${g.scrollHeight} in a ${g.viewWidth}x${g.viewHeight} view`);
  if (g.left < 0 || g.top < 0 || g.right > g.viewWidth + 0.5 || g.bottom > g.viewHeight + 0.5)
    throw new Error(`the picture reaches outside the view: ${JSON.stringify(g)}`);
}

async function openSized(open, query, width, height, options = {}) {
  const page = await open('', { wait: false });
  await page.setViewport(width, height, options);
  await page.send('Page.navigate', { url: url + query });
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  return page;
}

// Each size: no overflow; the desktop's picture the largest 4:3 size that fits (at the largest whole scale
// with "whole multiples only"), without the key pad;
// a phone's picture as large as its screen allows, with its keys beside or below it and the bar on one row
// when it lies on its side (the keeping buttons behind "Keep"), also while a link's picture is held.
const kLayouts = [
  { width: 1920, height: 1080, scale: 2 },
  // The bar's two rows and the messages' line leave 944 px of height: 1x in whole multiples.
  { width: 1280, height: 1024, scale: 1 },
  { width: 1280, height: 720, scale: 1 },
  { width: 390, height: 844, phone: true, query: '?program=tonecanvas' },
  { width: 844, height: 390, phone: true, query: '?program=tonecanvas' },
  { width: 844, height: 390, phone: true, query: '?program=linecanvas' },
  { width: 844, height: 390, phone: true, query: '?program=tonecanvas&ticks=1573039&steps=300', held: true },
];
for (const { width, height, phone, scale, query = '?program=tonecanvas', held } of kLayouts) {
  await test(`layout ${width}x${height}${phone ? ' phone' : ''} ${query}`, async (open) => {
    const page = await open('', { wait: false });
    await page.setViewport(width, height, phone ? { mobile: true, scale: 3 } : {});
    await page.send('Page.navigate', { url: url + query });
    await page.until(`window.canvasTest && canvasTest.stats.state === '${held ? 'picture' : 'waiting'}'`, 20000);
    const g = await page.evaluate(kGeometry);
    noOverflow(g);
    const bar = await page.evaluate(`[...document.querySelectorAll('#bar button, #bar h1, #status')]
      .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility === 'visible')
      .map((e) => { const r = e.getBoundingClientRect(); return { id: e.id || e.tagName, top: r.top, bottom: r.bottom }; })`);
    const tools = await page.evaluate(`(() => { const t = document.getElementById('tools-open');
      return { menu: !!t.getClientRects().length, saveShown: !!document.getElementById('keep-save-picture').getClientRects().length }; })()`);
    if (!phone) {
      if (g.pad) throw new Error('the key pad is shown without a touch screen');
      const fit = Math.min(g.stageWidth / 640, g.stageHeight / 480);
      if (g.scale !== fit || g.width !== Math.floor(640 * fit) || g.height !== Math.floor(480 * fit))
        throw new Error(`scale ${g.scale} (${g.width}x${g.height}) in a stage of ${g.stageWidth}x${g.stageHeight}`);
      await page.evaluate("document.getElementById('whole').click()");
      const w = await page.evaluate(kGeometry);
      await page.evaluate("document.getElementById('whole').click()");
      if (w.scale !== scale || Math.floor(fit) !== scale || w.width !== 640 * scale || w.height !== 480 * scale)
        throw new Error(`whole multiples: scale ${w.scale} (${w.width}x${w.height}) in a stage of ${w.stageWidth}x${w.stageHeight}`);
      if (tools.menu || !tools.saveShown) throw new Error(`the keeping buttons on a desktop: ${JSON.stringify(tools)}`);
      return;
    }
    if (!g.pad) throw new Error('no key pad on a touch screen');
    if (!tools.menu || tools.saveShown) throw new Error(`the keeping buttons on a phone: ${JSON.stringify(tools)}`);
    if (width < height) {
      if (g.width < 0.9 * g.viewWidth) throw new Error(`the picture is ${g.width} of ${g.viewWidth} px wide`);
      return;
    }
    // On its side: one row of bar, the keys beside the picture, and the picture the stage's full height.
    const span = Math.max(...bar.map((b) => b.bottom)) - Math.min(...bar.map((b) => b.top));
    if (span > Math.max(...bar.map((b) => b.bottom - b.top)) + 2)
      throw new Error(`the bar takes more than one row: ${JSON.stringify(bar)}`);
    const pad = await page.evaluate("document.getElementById('pad').getBoundingClientRect().toJSON()");
    if (pad.left < g.right - 1) throw new Error(`the key pad at ${JSON.stringify(pad)}, the picture ends at ${g.right}`);
    // (The bar of 44 px touch targets leaves 341 of 390 px: a picture 454 px wide at 844x390.)
    if (g.height < g.stageHeight - 1 || g.width < 0.53 * g.viewWidth)
      throw new Error(`the picture is ${g.width}x${g.height} in a stage of ${g.stageWidth}x${g.stageHeight}`);
    console.log(`     the picture ${g.width}x${g.height} CSS px`);
    // The keeping menu opens inside the view and offers its buttons.
    await page.evaluate("document.getElementById('tools-open').click()");
    const menu = await page.evaluate(`(() => { const r = document.getElementById('tools').getBoundingClientRect();
      return { ...r.toJSON(), save: !!document.getElementById('keep-save-picture').getClientRects().length }; })()`);
    if (!menu.save || menu.left < 0 || menu.right > g.viewWidth || menu.bottom > g.viewHeight)
      throw new Error(`the keeping menu: ${JSON.stringify(menu)}`);
  });
}

const kPadKeys = {
  tonecanvas: ['left', 'up', 'down', 'right', '.', '0', 'enter', 'space', 'ctrl-break'],
  linecanvas: ['+', '-', 'enter', 'space', 'esc', 'ctrl-break'],
};

await test('phone 390x844: the picture fills the width, on-screen keys; a tap on SPACE starts painting', async (open) => {
  const page = await openSized(open, '?program=tonecanvas', 390, 844, { mobile: true, scale: 3 });
  const g = await page.evaluate(kGeometry);
  noOverflow(g);
  if (!g.pad) throw new Error('no key pad on a touch screen');
  if (g.width < 0.9 * g.viewWidth) throw new Error(`the picture is ${g.width} of ${g.viewWidth} px wide`);
  const pad = await page.evaluate(`[...document.querySelectorAll('#pad button')].map((b) =>
    ({ key: b.dataset.key, name: b.getAttribute('aria-label') || b.textContent, tag: b.tagName }))`);
  if (JSON.stringify(pad.map((b) => b.key)) !== JSON.stringify(kPadKeys.tonecanvas) || pad.some((b) => !b.name.trim()))
    throw new Error(`the key pad: ${JSON.stringify(pad)}`);
  await page.tap(g.left + g.width / 2, g.top + 10);
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.pulled > 0");
  await sleep(300);
  const help = await readCanvas(page);
  const space = await page.centre('#pad [data-key="space"]');
  await page.tap(space.x, space.y);
  await sleep(1000);
  const painted = await readCanvas(page);
  if (distinctColours(painted) < 5 || !differences(help, painted)) throw new Error('no painting after a tap on SPACE');
});

await test("phone: linecanvas's lines grow with taps on '+'", async (open) => {
  const page = await openSized(open, '?program=linecanvas', 390, 844, { mobile: true, scale: 3 });
  const g = await page.evaluate(kGeometry);
  await page.tap(g.left + g.width / 2, g.top + 10);
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.pulled > 0");
  await sleep(300);
  const tapKey = async (key) => {
    const at = await page.centre(`#pad [data-key="${key}"]`);
    await page.tap(at.x, at.y);
  };
  await tapKey('space');
  await sleep(1500);
  const normal = coverage(await readCanvas(page));
  for (let i = 0; i < 3; ++i) await tapKey('+');
  let longer = 0;
  for (const start = Date.now(); Date.now() - start < 15000 && !(longer > 3 * normal); await sleep(250))
    longer = coverage(await readCanvas(page));
  if (!(longer > 3 * normal)) throw new Error(`lines cover ${normal.toFixed(3)}, then ${longer.toFixed(3)} after three taps on '+'`);
  await tapKey('esc');
  await page.until("canvasTest.stats.state === 'ended'", 10000);
});

await test('reduce flashing: tonecanvas without sound shows at most three large changes a second', async (open) => {
  const page = await open('?program=tonecanvas');
  const paintsPerSecond = async () => {
    const before = await page.evaluate('canvasTest.stats.paints');
    await sleep(3000);
    return ((await page.evaluate('canvasTest.stats.paints')) - before) / 3;
  };
  await startAtHelp(page);
  await page.press(keys.space);
  await page.press(keys.period);  // sound off: as fast as drawing allows
  await sleep(1000);
  const free = await paintsPerSecond();
  await page.evaluate("document.getElementById('calm').checked || document.getElementById('calm').click()");
  if (!(await page.evaluate('canvasTest.stats.settings.calm'))) throw new Error('the setting did not take');
  await sleep(500);
  const calm = await paintsPerSecond();
  if (!(free > 10) || !(calm <= 3.4)) throw new Error(`${free.toFixed(1)} paints a second, ${calm.toFixed(1)} with reduce flashing`);
  console.log(`     ${free.toFixed(1)} paints a second, ${calm.toFixed(1)} with reduce flashing`);
  await page.evaluate('localStorage.clear()');
});

await test('sound settings: mute silences the samples, and the settings stay after a reload', async (open) => {
  const page = await open('?program=tonecanvas');
  await startAtHelp(page);
  await page.press(keys.space);
  await page.until('canvasTest.stats.recentPeak > 0.05', 5000);
  await page.evaluate("document.getElementById('mute').click(); document.getElementById('voice').value = 'speaker'; " +
                      "document.getElementById('voice').dispatchEvent(new Event('change'))");
  await sleep(1500);
  const loudest = await page.evaluate('canvasTest.stats.recentPeak');
  if (!(loudest < 0.001)) throw new Error(`muted, the peak is ${loudest}`);
  await page.send('Page.reload');
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  const kept = await page.evaluate(`({ ...canvasTest.stats.settings, pressed: document.getElementById('mute').getAttribute('aria-pressed'),
    voice: document.getElementById('voice').value })`);
  if (!kept.muted || kept.pressed !== 'true' || kept.voice !== 'speaker') throw new Error(`after a reload: ${JSON.stringify(kept)}`);
  await page.evaluate('localStorage.clear()');
});

await test("keys typed in a dialog stay there: ESC closes the key list and does not end linecanvas", async (open) => {
  const page = await open('?program=linecanvas');
  await startAtHelp(page);
  await page.press(keys.space);
  await sleep(500);
  await page.evaluate("document.getElementById('keys-open').click()");
  await page.press(keys.escape);
  await sleep(500);
  const after = await page.evaluate("({ state: canvasTest.stats.state, open: document.getElementById('keys-dialog').open })");
  if (after.state !== 'running' || after.open) throw new Error(`after ESC in the dialog: ${JSON.stringify(after)}`);
  await page.press(keys.escape);
  await page.until("canvasTest.stats.state === 'ended'", 10000);
});

await test('reduce flashing is on by default where the system asks for reduced motion', async (open) => {
  const page = await open('', { wait: false });
  await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
  await page.send('Page.navigate', { url: `${url}?program=tonecanvas` });
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  const on = await page.evaluate("canvasTest.stats.settings.calm && document.getElementById('calm-start').checked");
  if (!on) throw new Error('reduce flashing is off');
});

await test('offline: after one visit, a reload without network starts the program at its help screen; Save GIF works', async (open) => {
  const page = await open('?program=tonecanvas');
  await page.until("navigator.serviceWorker.ready.then(() => caches.keys()).then((k) => k.length > 0 && !!navigator.serviceWorker.controller || (location.reload(), false))", 15000);
  await page.until("canvasTest.stats.state === 'waiting'");
  // The makers are kept once a program has started.
  await startAtHelp(page);
  await page.until("caches.keys().then((k) => caches.open(k[0])).then((c) => c.match('canvas-video.wasm')).then((m) => !!m)", 15000);
  await page.send('Network.enable');
  await page.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await page.send('Page.reload');
  await sleep(300);
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  await startAtHelp(page);
  const difference = differences(await readCanvas(page), render('tonecanvas', '--help-png'));
  if (difference) throw new Error(difference);
  await page.press(keys.space);
  await sleep(500);
  await page.evaluate("document.getElementById('keep-save-gif').click()");
  await page.until("document.getElementById('export-dialog').open && canvasTest.stats.exportDialog", 30000);
  await page.evaluate("document.getElementById('export-start').click()");
  await page.until("/GIF saved as|GIF not saved/.test(document.getElementById('keep-message').textContent)", 30000);
  const said = await page.evaluate("document.getElementById('keep-message').textContent");
  if (!/^GIF saved as/.test(said)) throw new Error(`offline, Save GIF says "${said}"`);
});

await browser.close();
server.close();
rmSync(scratch, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
