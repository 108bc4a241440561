// SPDX-License-Identifier: GPL-2.0-or-later
// The web page's keeping, sharing and replaying in headless Chromium: saved pictures and links replay to
// the picture that was on screen, pictures saved by the desktop's F12 replay in the page, Save GIF and Save
// video make the session so far (the GIF exactly as canvas-render --replay RECIPE --gif makes it), long
// replays and GIFs leave the page answering and can be cancelled, bad parameters are named.
// node tests/web/keep_test.mjs [SITE_DIR] [CANVAS_RENDER] [DESKTOP_PICTURE]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createDeflateRaw, crc32, deflateRawSync, deflateSync } from 'node:zlib';
import { Browser, keys as commonKeys, serve } from './devtools.mjs';
import { expectSameGif, expectVideo, readCanvas, readPng } from './pictures.mjs';

const site = process.argv[2] || 'build-web/site';
const canvasRender = process.argv[3] || 'build/render/canvas-render';
const desktopPicture = process.argv[4] || 'build/tests/desktop_picture';
const scratch = mkdtempSync(join(tmpdir(), 'canvas-keep-test-'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const keys = {
  ...commonKeys,
  up: { key: 'ArrowUp', code: 'ArrowUp', vk: 38 },
  left: { key: 'ArrowLeft', code: 'ArrowLeft', vk: 37 },
  zero: { key: '0', code: 'Digit0', vk: 48, text: '0' },
  f12: { key: 'F12', code: 'F12', vk: 123 },
};


// canvas-render --replay of a picture or recipe file: its picture.
function replayed(file) {
  const out = join(scratch, `replayed-${Date.now()}.png`);
  execFileSync(canvasRender, ['--replay', file, '--png', out]);
  return readPng(out).pixels;
}


function expectSame(what, a, b) {
  let count = 0;
  let first = -1;
  for (let i = 0; i < a.length; ++i)
    if (a[i] !== b[i]) {
      if (first < 0) first = i;
      ++count;
    }
  if (a.length !== b.length || count)
    throw new Error(`${what}: ${count} pixels differ, first at (${first % 640}, ${Math.floor(first / 640)})`);
}

function expectPainted(what, pixels) {
  if (new Set(pixels).size < 4) throw new Error(`${what}: hardly anything painted`);
}

const { server, url } = await serve(site);
const browser = await Browser.launch();
const downloads = join(scratch, 'downloads');
mkdirSync(downloads);
await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
let passed = 0;
let failed = 0;

// CANVAS_WEB_ONLY=REGEX runs only the tests whose names match.
const only = process.env.CANVAS_WEB_ONLY ? new RegExp(process.env.CANVAS_WEB_ONLY) : null;

async function test(name, body) {
  if (only && !only.test(name)) return;
  const pages = [];
  const open = async (query) => {
    const page = await browser.open(query.startsWith('http') ? query : url + query);
    pages.push(page);
    await page.until("window.canvasTest && canvasTest.stats.state !== 'loading'");
    return page;
  };
  const started = Date.now();
  try {
    await body(open);
    for (const page of pages) if (page.errors.length) throw new Error(`page errors: ${page.errors.join('; ')}`);
    ++passed;
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}: ${error.message}`);
  } finally {
    for (const page of pages) await page.close().catch(() => {});
  }
}

// The file the next download brings, once it is whole.
async function downloaded(before, pattern, timeoutMs = 10000) {
  for (const start = Date.now(); Date.now() - start < timeoutMs; await sleep(100)) {
    const name = readdirSync(downloads).find((f) => !before.includes(f) && pattern.test(f));
    if (name) return join(downloads, name);
  }
  throw new Error(`no download matching ${pattern}`);
}

function listDownloads() {
  return readdirSync(downloads);
}

async function click(page, id) {
  await page.evaluate(`document.getElementById('${id}').click()`);
}

async function startLive(page) {
  await page.until("canvasTest.stats.state === 'waiting'");
  await page.click(640, 300);
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.pulled > 0");
  await sleep(300);
}

let madeCount = 0;
let lastSaved = 0;
// Save GIF or Save video (`kind`): the file it downloads and the recipe the page made it from. The page names
// files to the second, and the browser renames a second file of one name (" (1)"): saves are a second apart.
async function saveMoving(page, kind, last = 0) {
  await sleep(lastSaved + 1000 - Date.now());
  lastSaved = Date.now();
  const before = listDownloads();
  await page.evaluate('canvasTest.stats.made = null');
  await click(page, `keep-save-${kind}`);
  await make(page, last);
  const program = await page.evaluate('canvasTest.program');
  const pattern = new RegExp(`^${program}-\\d{8}-\\d{6}\\.${kind === 'gif' ? 'gif' : 'webm'}$`);
  const file = await downloaded(before, pattern, 180000);
  const made = await page.until('canvasTest.stats.made', 10000);
  const message = await page.evaluate("document.getElementById('keep-message').textContent");
  if (!message.endsWith(`saved as ${file.split('/').pop()}.`)) throw new Error(`the page says "${message}"`);
  const recipe = join(scratch, `made-${++madeCount}.jsonl`);
  writeFileSync(recipe, made.recipe);
  return { file, recipe };
}

// The export dialog, once it shows the session's length: makes the last `last` seconds (0: the whole).
async function make(page, last = 0) {
  await page.until("document.getElementById('export-dialog').open && canvasTest.stats.exportDialog", 60000);
  await page.evaluate(`document.getElementById('export-last-${last}').checked = true`);
  await click(page, 'export-start');
}

// The page's GIF against canvas-render --replay of the recipe it was made from, with the same defaults: the
// same bytes.
function expectGifAsReplayed({ file, recipe }) {
  const desktop = `${recipe}.gif`;
  execFileSync(canvasRender, ['--replay', recipe, '--gif', desktop]);
  return expectSameGif(file, desktop);
}

// Opens `link` in a fresh page: it holds the picture; 'Continue live' then starts the program.
async function expectLinkHolds(open, link, pixels) {
  const page = await open(link);
  await page.until("canvasTest.stats.state === 'picture' && canvasTest.stats.paints > 0", 20000);
  expectSame('the link', await readCanvas(page), pixels);
  if (await page.evaluate("document.getElementById('keep-continue').hidden")) throw new Error('no "Continue live"');
  const says = await page.evaluate("document.getElementById('status').textContent");
  if (says !== 'A picture someone shared. Continue live to go on from here.') throw new Error(`the link says "${says}"`);
  return page;
}

await test('linecanvas: Save picture and Copy link at the wait keep exactly the picture on screen', async (open) => {
  const page = await open('?program=linecanvas');
  await startLive(page);
  await page.press(keys.space);
  await page.until("/[?&]ticks=\\d+/.test(location.search)", 5000);
  const ticks = await page.evaluate('canvasTest.stats.sessionTicks');
  if (!(await page.evaluate(`location.search.includes('ticks=${ticks}')`)))
    throw new Error('the address does not say the clock reading');
  await sleep(400);
  await page.press(keys.plus);
  await sleep(1200);
  await page.press(keys.space);  // wait after the next picture
  await sleep(2500);
  const canvas = await readCanvas(page);
  expectPainted('the canvas', canvas);

  const before = listDownloads();
  await click(page, 'keep-save-picture');
  const file = await downloaded(before, /^linecanvas-\d{8}-\d{6}\.png$/);
  const png = readPng(file);
  if (!png.texts['canvas-recipe'] || !png.texts['canvas-recipe'].includes('"program":"linecanvas"'))
    throw new Error('the picture carries no recipe');
  expectSame('the saved picture', png.pixels, canvas);
  expectSame('canvas-render --replay of the saved picture', replayed(file), canvas);

  await click(page, 'keep-copy-link');
  const link = await page.until('canvasTest.stats.link', 5000);
  if (!(await page.evaluate("document.getElementById('keep-link').value")).startsWith(link.slice(0, 40)))
    throw new Error('the link is not shown');
  await expectLinkHolds(open, link, canvas);
});

await test('tonecanvas: keys, F12 while painting, the end; the link holds the last picture', async (open) => {
  const page = await open('?program=tonecanvas');
  await startLive(page);
  await page.press(keys.space);
  await sleep(600);
  // The range keys, the sound off (fast painting from then on) and the sweep, which leaves the screen black
  // for the painting to cover again.
  for (const k of [keys.up, keys.left, keys.period, keys.zero]) {
    await page.press(k);
    await sleep(300);
  }
  for (const start = Date.now(); Date.now() - start < 10000; await sleep(200))
    if (new Set(await readCanvas(page)).size >= 6) break;
  // F12 while painting: the picture comes at the next step, and replays to itself.
  const before = listDownloads();
  await page.press(keys.f12);
  const file = await downloaded(before, /^tonecanvas-\d{8}-\d{6}\.png$/);
  const png = readPng(file);
  expectSame('canvas-render --replay of the F12 picture', replayed(file), png.pixels);

  await page.press(keys.space);
  await page.until("canvasTest.stats.state === 'ended'", 10000);
  await sleep(300);
  const canvas = await readCanvas(page);
  expectPainted('the last picture', canvas);
  await click(page, 'keep-save-session');
  const session = await downloaded(before, /^tonecanvas-\d{8}-\d{6}\.jsonl$/);
  expectSame('canvas-render --replay of the saved session', replayed(session), canvas);
  await click(page, 'keep-copy-link');
  const link = await page.until('canvasTest.stats.link', 5000);
  const held = await expectLinkHolds(open, link, canvas);
  await click(held, 'keep-continue');
  await held.until("canvasTest.stats.state === 'running'", 5000);
});

await test("pictures saved by the desktop's F12 replay in the page to their own pixels", async (open) => {
  const files = execFileSync(desktopPicture, [scratch]).toString().trim().split('\n');
  for (const file of files) {
    const own = readPng(file).pixels;
    expectPainted(file, own);
    // A tonecanvas page: a linecanvas picture moves the page to linecanvas's. The tonecanvas picture is
    // dropped while the program runs, which ends the run.
    const page = await open('?program=tonecanvas');
    await page.until("canvasTest.stats.state === 'waiting'");
    if (file.includes('tonecanvas')) {
      await startLive(page);
      await page.press(keys.space);
      await sleep(300);
      await page.send('Input.dispatchDragEvent', { type: 'dragEnter', x: 300, y: 200,
                                                   data: { items: [], files: [file], dragOperationsMask: 1 } });
      await page.send('Input.dispatchDragEvent', { type: 'drop', x: 300, y: 200,
                                                   data: { items: [], files: [file], dragOperationsMask: 1 } });
    } else {
      await page.send('DOM.enable');
      const { root } = await page.send('DOM.getDocument');
      const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#keep-file' });
      await page.send('DOM.setFileInputFiles', { nodeId, files: [file] });
    }
    await page.until("canvasTest.stats.state === 'picture' && canvasTest.stats.paints > 0", 20000);
    expectSame(`${file} in the page`, await readCanvas(page), own);
    // Saved again from the page: the very file the desktop wrote.
    const before = listDownloads();
    await click(page, 'keep-save-picture');
    const again = await downloaded(before, /\.png$/);
    if (!readFileSync(again).equals(readFileSync(file))) throw new Error(`${file} saved again in the page differs`);
  }
});

// A session a person makes in a few seconds of silence: '.' at the first step, then six million steps.
await test('a 6000000-step tonecanvas session with the sound off replays from its link and its picture', async (open) => {
  const recipe = join(scratch, 'six-million.jsonl');
  writeFileSync(recipe, '{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":786519}\n' +
                        '{"at":0,"key":"space"}\n{"at":1,"key":"."}\n{"steps":6000000}\n');
  const desktop = replayed(recipe);
  expectPainted('canvas-render --replay', desktop);
  const link = `${url}?program=tonecanvas#recipe=${deflateRawSync(readFileSync(recipe)).toString('base64url')}`;
  const page = await open(link);
  await page.until("canvasTest.stats.state === 'picture' && canvasTest.stats.paints > 0", 120000);
  expectSame('the link', await readCanvas(page), desktop);

  const before = listDownloads();
  await click(page, 'keep-save-picture');
  const file = await downloaded(before, /^tonecanvas-\d{8}-\d{6}\.png$/);
  if (!/^Picture saved as [^;]*\.$/.test(await page.evaluate("document.getElementById('keep-message').textContent")))
    throw new Error('the page warns that the picture will not replay');
  const dropped = await open('?program=tonecanvas');
  await dropped.until("canvasTest.stats.state === 'waiting'");
  await dropped.send('DOM.enable');
  const { root } = await dropped.send('DOM.getDocument');
  const { nodeId } = await dropped.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#keep-file' });
  await dropped.send('DOM.setFileInputFiles', { nodeId, files: [file] });
  await dropped.until("canvasTest.stats.state === 'picture' && canvasTest.stats.paints > 0", 120000);
  expectSame('its saved picture, replayed', await readCanvas(dropped), desktop);
});

await test('a long link leaves the page answering, shows progress and can be cancelled', async (open) => {
  const page = await open('?program=tonecanvas&steps=9999999999');
  const start = Date.now();
  const message = await page.evaluate("document.getElementById('keep-message').textContent");
  if (Date.now() - start > 1000) throw new Error('the page took more than 1 s to answer');
  if (!/\?steps=9999999999 .*1 to 1073741824/.test(message)) throw new Error(`the page says "${message}"`);

  const long = await open('?program=tonecanvas&steps=500000000');
  await long.until('canvasTest.stats.progress && canvasTest.stats.progress.step > 0', 20000);
  let slowest = 0;
  for (let i = 0; i < 10; ++i) {
    const asked = Date.now();
    await long.evaluate('1');
    slowest = Math.max(slowest, Date.now() - asked);
    await sleep(100);
  }
  if (slowest > 1000) throw new Error(`the page answered after ${slowest} ms`);
  if (!/Replaying: \d+ of 500000000/.test(await long.evaluate("document.getElementById('keep-progress-text').textContent")))
    throw new Error('no progress shown');
  await click(long, 'keep-cancel');
  await long.until("canvasTest.stats.state === 'waiting'", 5000);
  await long.until("document.getElementById('keep-message').textContent === 'Replay cancelled.'", 5000);
});

await test('tonecanvas: Save GIF and Save video while painting make the session so far', async (open) => {
  const page = await open('?program=tonecanvas');
  await startLive(page);
  await page.press(keys.space);
  await sleep(1200);
  await page.press(keys.up);
  await sleep(600);
  // The makers' code is the page's only once asked for.
  const fetched = "performance.getEntriesByType('resource').map((e) => e.name).filter((n) => " +
                  '/save-gif|save-video|canvas-frames|canvas-video|webm-muxer/.test(n)).join()';
  const early = await page.evaluate(fetched);
  if (early) throw new Error(`fetched before Save GIF: ${early}`);
  const gif = await saveMoving(page, 'gif');
  if (!(await page.evaluate(fetched)).includes('save-gif.js'))
    throw new Error('the resource list misses the GIF maker');
  if (!/"steps":[1-9]/.test(readFileSync(gif.recipe, 'utf8'))) throw new Error('the GIF holds no steps');
  const r = expectGifAsReplayed(gif);
  console.log(`     the GIF: ${r.frames} frames, ${r.bytes} bytes, the same as canvas-render's`);
  if (!(await page.evaluate('canvasTest.canMakeVideo'))) throw new Error('no WebCodecs in this Chromium');
  const video = await saveMoving(page, 'video');
  const wav = `${video.recipe}.wav`;
  const png = `${video.recipe}.png`;
  execFileSync(canvasRender, ['--replay', video.recipe, '--wav', wav, '--png', png]);
  console.log(`     the video: ${expectVideo(video.file, wav, png, 30, 2)}`);
});

await test('linecanvas: Save GIF at the end, and of a replayed link', async (open) => {
  const page = await open('?program=linecanvas');
  await startLive(page);
  await page.press(keys.space);
  await sleep(1500);
  await page.press(keys.plus);
  await sleep(1500);
  await page.press(keys.escape);
  await page.until("canvasTest.stats.state === 'ended'", 10000);
  expectGifAsReplayed(await saveMoving(page, 'gif'));

  const held = await open('?program=linecanvas&steps=3');
  await held.until("canvasTest.stats.state === 'picture'", 20000);
  expectGifAsReplayed(await saveMoving(held, 'gif'));
});

await test('a long GIF shows its progress, leaves the page answering and can be cancelled', async (open) => {
  const page = await open('?program=tonecanvas&steps=30000');
  await page.until("canvasTest.stats.state === 'picture'", 20000);
  const before = listDownloads();
  await click(page, 'keep-save-gif');
  await make(page, 0);
  await page.until('canvasTest.stats.making && canvasTest.stats.making.step > 0', 20000);
  const asked = Date.now();
  await page.evaluate('1');
  if (Date.now() - asked > 1000) throw new Error(`the page answered after ${Date.now() - asked} ms`);
  // In the session's own time (30000 steps with sound: about 9 minutes).
  const progress = await page.evaluate("document.getElementById('keep-progress-text').textContent");
  if (!/^Making the GIF: \d+:\d\d of \d+:\d\d$/.test(progress)) throw new Error(`the page says "${progress}"`);
  if ((await page.evaluate("document.getElementById('keep-save-gif').getAttribute('aria-disabled')")) !== 'true')
    throw new Error('Save GIF can be pressed again while the GIF is made');
  await click(page, 'keep-cancel');
  await page.until("document.getElementById('keep-message').textContent === 'GIF cancelled.'", 5000);
  if (!(await page.evaluate("document.getElementById('keep-progress').hidden"))) throw new Error('the progress stays');
  if ((await page.evaluate("document.getElementById('keep-save-gif').getAttribute('aria-disabled')")) !== 'false')
    throw new Error('Save GIF stays off');
  await sleep(500);
  if (listDownloads().length !== before.length) throw new Error('a cancelled GIF was downloaded');
});

// The frames of a GIF at its frame rate (each frame as long as it shows), as FFmpeg reads them.
function gifAtRate(file, fps) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `fps=${fps}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                      { maxBuffer: 1 << 30 });
}

// Save GIF first says how long the session is and what each choice would weigh, then offers its last 10 s,
// 30 s or the whole; the progress counts the session's time, and the last 10 s are the whole GIF's, frame
// for frame. On a phone and on a desktop.
for (const [width, height, mobile] of [[390, 844, true], [1366, 768, false]]) {
  await test(`Save GIF at ${width}x${height}: the session's length, sizes, its last 10 s exact, progress in its time`, async (open) => {
    const page = await open('?program=tonecanvas&ticks=786520&steps=1400');
    await page.setViewport(width, height, { mobile, scale: mobile ? 3 : 1 });
    await page.until("canvasTest.stats.state === 'picture'", 30000);
    await sleep(lastSaved + 1000 - Date.now());
    lastSaved = Date.now();
    const before = listDownloads();
    await click(page, 'keep-save-gif');
    await page.until("document.getElementById('export-dialog').open && canvasTest.stats.exportDialog", 30000);
    const dialog = await page.evaluate(`(() => {
      const text = (id) => document.getElementById(id).textContent;
      return { seconds: canvasTest.stats.exportDialog.seconds, length: text('export-length'),
               sizes: [10, 30, 0].map((n) => text('export-size-' + n)), off: document.getElementById('export-last-30').disabled,
               top: document.getElementById('export-dialog').getBoundingClientRect().top };
    })()`);
    const wav = join(scratch, 'stretch.wav');
    execFileSync(canvasRender, ['tonecanvas', '--ticks', '786520', '--steps', '1400', '--wav', wav]);
    const wavSeconds = Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', wav]));
    if (Math.abs(dialog.seconds - wavSeconds) > 0.1) throw new Error(`a session of ${dialog.seconds} s; its sound lasts ${wavSeconds} s`);
    const shown = `${Math.floor(dialog.seconds / 60)}:${String(Math.floor(dialog.seconds % 60)).padStart(2, '0')}`;
    if (dialog.length !== `The session so far lasts ${shown}.` || !/^about \d+ (kB|MB)$/.test(dialog.sizes[0]) ||
        !/^about \d/.test(dialog.sizes[2]) || !dialog.off || dialog.top < 0)
      throw new Error(`the dialog: ${JSON.stringify(dialog)}`);

    await make(page, 10);
    await page.until('canvasTest.stats.making && canvasTest.stats.making.seconds > 0', 20000);
    const progress = await page.evaluate("document.getElementById('keep-progress-text').textContent");
    if (!new RegExp(`^Making the GIF of the last 10 s: \\d+:\\d\\d of ${shown}$`).test(progress))
      throw new Error(`the page says "${progress}"`);
    const file = await downloaded(before, /^tonecanvas-\d{8}-\d{6}\.gif$/, 120000);
    const made = await page.until('canvasTest.stats.made', 10000);
    const recipe = join(scratch, 'stretch.jsonl');
    writeFileSync(recipe, made.recipe);
    const whole = `${recipe}.gif`;
    execFileSync(canvasRender, ['--replay', recipe, '--gif', whole]);
    const frame = 640 * 2 * 480 * 2 * 3;
    const tail = gifAtRate(file, 10);
    const all = gifAtRate(whole, 10);
    const frames = tail.length / frame;
    if (Math.abs(frames - 100) > 1) throw new Error(`the last 10 s are ${frames} frames`);
    if (!tail.equals(all.subarray(all.length - tail.length))) throw new Error("the last 10 s differ from the whole GIF's");
    if (mobile || !(await page.evaluate('canvasTest.canMakeVideo'))) return;
    // The video's last 10 s: as long, picture and sound.
    const video = await saveMoving(page, 'video', 10);
    const length = (stream) => Number(execFileSync('ffprobe', ['-v', 'error', '-select_streams', stream, '-show_entries',
                                                                'packet=pts_time', '-of', 'csv=p=0', video.file]).toString().trim().split('\n').at(-1));
    if (Math.abs(length('v') - 10) > 0.1 || Math.abs(length('a') - 10) > 0.1)
      throw new Error(`the video's last 10 s: picture to ${length('v')} s, sound to ${length('a')} s`);
  });
}

await test('bad parameters are named with their range, then the page starts normally', async (open) => {
  const cases = [
    ['?program=tonecanvas&ticks=1234567890123456789012345678901&steps=5', /\?ticks=\d+… is out of range: .* 0 to 1573040/],
    ['?program=tonecanvas&ticks=1573041', /\?ticks=1573041 is out of range/],
    ['?program=linecanvas&steps=0', /\?steps=0 is out of range: .* 1 to 1073741824/],
    ['?program=paint', /\?program=paint is not a program here/],
  ];
  // A short link that would unpack into 20 MB, and one that does not unpack at all.
  const bomb = deflateRawSync(Buffer.alloc(20 << 20, 32)).toString('base64url');
  cases.push([`?program=tonecanvas#recipe=${bomb}`, /longer than this page reads/],
             ['?program=tonecanvas#recipe=AAAA', /damaged/]);
  for (const [query, says] of cases) {
    const page = await open(query);
    await page.until("canvasTest.stats.state === 'waiting'");
    // A link is read beside the page's start, and may say so a moment after it.
    await page.until(`${says}.test(document.getElementById('keep-message').textContent)`, 5000).catch(() => {});
    const message = await page.evaluate("document.getElementById('keep-message').textContent");
    if (!says.test(message)) throw new Error(`${query}: the page says "${message}"`);
    const status = await page.evaluate("document.getElementById('status').textContent");
    if (/Clock reading/.test(status)) throw new Error(`${query}: the page says "${status}"`);
  }
});

// Buttons that cannot act look it and say why; messages go after a few seconds; the link field shows the
// link of the picture held, and goes when another is.
await test('buttons that cannot act say why; messages fade; the link field follows the picture held', async (open) => {
  const page = await open('?program=tonecanvas');
  await page.until("canvasTest.stats.state === 'waiting'");
  const look = await page.evaluate(`(() => { const b = document.getElementById('keep-save-picture');
    return { refused: b.getAttribute('aria-disabled'), cursor: getComputedStyle(b).cursor, title: b.title }; })()`);
  if (look.refused !== 'true' || look.cursor !== 'not-allowed' || !/start the program first/.test(look.title))
    throw new Error(`Save picture before the start: ${JSON.stringify(look)}`);
  await click(page, 'keep-save-picture');
  const said = await page.evaluate("document.getElementById('keep-message').textContent");
  if (said !== 'Save picture: not now, nothing to keep yet: start the program first.') throw new Error(`it says "${said}"`);

  const held = await open('?program=tonecanvas&ticks=786520&steps=30');
  await held.until("canvasTest.stats.state === 'picture'", 20000);
  await click(held, 'keep-copy-link');
  await held.until("!document.getElementById('keep-link').hidden && document.getElementById('keep-message').textContent", 5000);
  await held.until("document.getElementById('keep-message').textContent === ''", 12000);
  if (await held.evaluate("document.getElementById('keep-link').hidden")) throw new Error('the link went with the message');
  const recipe = join(scratch, 'another.jsonl');
  writeFileSync(recipe, '{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":5}\n{"at":0,"key":"space"}\n{"steps":7}\n');
  await held.send('DOM.enable');
  const { root } = await held.send('DOM.getDocument');
  const { nodeId } = await held.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#keep-file' });
  await held.send('DOM.setFileInputFiles', { nodeId, files: [recipe] });
  await held.until("/replayed from its file/.test(document.getElementById('status').textContent)", 20000);
  if (!(await held.evaluate("document.getElementById('keep-link').hidden"))) throw new Error("the other picture's link stays");
});

// Chromium's processes: the browser's own and all its helpers.
function chromiumProcesses() {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const found = new Set([browser.child.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents)
      if (found.has(parent) && !found.has(pid)) {
        found.add(pid);
        grew = true;
      }
  }
  return [...found];
}

// The peak memory (MB) of Chromium's largest renderer (a page's process, its workers' too) since the peaks
// were last set back to the present. The browser's own process, which holds a link's address, is not the
// page's work.
function renderers() {
  return chromiumProcesses().filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
    } catch {
      return false;
    }
  });
}
function resetPeaks() {
  for (const pid of renderers())
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
    } catch {
      // ended meanwhile
    }
}
function largestPeak() {
  let most = 0;
  for (const pid of renderers())
    try {
      const kb = Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      most = Math.max(most, kb / 1024);
    } catch {
      // ended meanwhile
    }
  return most;
}

// A PNG's chunks: { type, data } each, and back.
function pngChunks(bytes) {
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    chunks.push({ type: bytes.toString('latin1', at + 4, at + 8), data: bytes.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return chunks;
}
function pngOf(chunks) {
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])];
  for (const { type, data } of chunks) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(data, crc32(Buffer.from(type, 'latin1'))));
    parts.push(head, data, crc);
  }
  return Buffer.concat(parts);
}

// `size` bytes of `byte`, deflated (raw) a megabyte at a time.
async function deflatedFill(size, byte) {
  const deflate = createDeflateRaw({ level: 9 });
  const parts = [];
  deflate.on('data', (d) => parts.push(d));
  const done = new Promise((r) => deflate.on('end', r));
  const block = Buffer.alloc(1 << 20, byte);
  for (let n = 0; n < size; n += block.length) if (!deflate.write(block)) await new Promise((r) => deflate.once('drain', r));
  deflate.end();
  await done;
  return Buffer.concat(parts);
}

// Links and pictures that would unpack into far more than they are: the page's largest process stays within
// 100 MB of what an ordinary link costs it, the page answers within a second all the while, and each ends
// in its picture or a message. A picture's comments are never unpacked, so it still replays.
await test('hostile links and pictures cost no more memory than an ordinary link', async () => {
  // canvas-render's picture with the recipe that makes it.
  const file = join(scratch, 'ordinary.png');
  execFileSync(canvasRender, ['tonecanvas', '--ticks', '786520', '--steps', '40', '--png', file]);
  const own = readPng(file).pixels;
  const recipe = '{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":786520}\n' +
                 '{"at":0,"key":"space"}\n{"steps":40}\n';
  const plain = pngChunks(readFileSync(file));
  const chunks = [...plain.slice(0, -2), { type: 'tEXt', data: Buffer.from(`canvas-recipe\0${recipe}`, 'latin1') },
                  ...plain.slice(-2)];
  writeFileSync(file, pngOf(chunks));
  // Forty comments of 31 MB of spaces each (about 30 KB each as written), ahead of the recipe.
  const comment = Buffer.concat([Buffer.from('Comment\0\0', 'latin1'), deflateSync(Buffer.alloc(31 << 20, 32))]);
  const commented = pngOf([chunks[0], ...Array(40).fill({ type: 'zTXt', data: comment }), ...chunks.slice(1)]);
  const commentedFile = join(scratch, 'commented.png');
  writeFileSync(commentedFile, commented);
  const link = (bytes) => `?program=tonecanvas#recipe=${deflateRawSync(bytes).toString('base64url')}`;
  const random = Buffer.alloc(1 << 20);
  for (let i = 0; i < random.length; ++i) random[i] = Math.floor(Math.random() * 256);
  const cases = [
    ['an ordinary link', link(readFileSync(file)), own],
    ['a link of 1 GB of newlines', `?program=tonecanvas#recipe=${(await deflatedFill(1 << 30, 10)).toString('base64url')}`,
     /longer than this page reads/],
    ['a link of 1 MB of random bytes', `?program=tonecanvas#recipe=${random.toString('base64url')}`, /damaged/],
    ['a link of a picture with 1.2 GB of comments', link(commented), own],
    ['a file of a picture with 1.2 GB of comments', commentedFile, own],
  ];
  // How long the page's thread was kept from its turns: the longest gap between beats 50 ms apart, measured
  // in the page (the browser's own process, which holds a long link's address, is not the page).
  const kBeats = `window.canvasLongestGap = 0; (() => { let last = performance.now();
    setInterval(() => { const now = performance.now(); canvasLongestGap = Math.max(canvasLongestGap, now - last - 50);
                        last = now; }, 50); })();`;
  let ordinary = 0;
  for (const [what, input, expected] of cases) {
    resetPeaks();
    const page = await browser.open('about:blank');
    await page.send('Page.enable');
    await page.send('Page.addScriptToEvaluateOnNewDocument', { source: kBeats });
    await page.send('Page.navigate', { url: url + (input.startsWith('?') ? input : '?program=tonecanvas') });
    await page.until("window.canvasTest && canvasTest.stats.state !== 'loading'");
    if (!input.startsWith('?')) {
      await page.send('DOM.enable');
      const { root } = await page.send('DOM.getDocument');
      const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#keep-file' });
      await page.send('DOM.setFileInputFiles', { nodeId, files: [input] });
    }
    const outcome = "canvasTest.stats.state === 'picture' && canvasTest.stats.paints > 0 ? 'picture' : " +
                    "document.getElementById('keep-message').textContent";
    let ended = '';
    for (const start = Date.now(); !ended && Date.now() - start < 30000; await sleep(100)) ended = await page.evaluate(outcome);
    await sleep(300);
    const slowest = Math.round(await page.evaluate('canvasLongestGap'));
    const peak = largestPeak();
    if (!ordinary) ordinary = peak;
    console.log(`     ${what}: ${ended === 'picture' ? 'replayed' : `"${ended}"`}, largest process ${peak.toFixed(0)} MB` +
                `, the page answered within ${slowest} ms`);
    if (expected instanceof RegExp ? !expected.test(ended) : ended !== 'picture')
      throw new Error(`${what}: ended in "${ended}"`);
    if (!(expected instanceof RegExp)) expectSame(what, await readCanvas(page), expected);
    if (peak > ordinary + 100) throw new Error(`${what}: ${peak.toFixed(0)} MB, the ordinary link ${ordinary.toFixed(0)} MB`);
    if (slowest > 1000) throw new Error(`${what}: the page answered after ${slowest} ms`);
    if (page.errors.length) throw new Error(`${what}: page errors: ${page.errors.join('; ')}`);
    await page.close();
  }
});

// A folder (or a file gone since it was chosen) has nothing to read: the page says so.
await test('a dropped folder says it cannot be replayed; a sign shows while it is dragged', async (open) => {
  const folder = join(scratch, 'a-folder');
  mkdirSync(folder, { recursive: true });
  const page = await open('?program=tonecanvas');
  await page.until("canvasTest.stats.state === 'waiting'");
  await page.send('Input.dispatchDragEvent', { type: 'dragEnter', x: 300, y: 200,
                                               data: { items: [], files: [folder], dragOperationsMask: 1 } });
  if (!(await page.evaluate("getComputedStyle(document.getElementById('drop-sign')).display !== 'none'")))
    throw new Error('no sign that the file can be dropped');
  await page.send('Input.dispatchDragEvent', { type: 'drop', x: 300, y: 200,
                                               data: { items: [], files: [folder], dragOperationsMask: 1 } });
  await page.until("/^Cannot replay it: a-folder /.test(document.getElementById('keep-message').textContent)", 5000);
  if (await page.evaluate("getComputedStyle(document.getElementById('drop-sign')).display !== 'none'"))
    throw new Error('the sign stays after the drop');
});

await browser.close();
server.close();
rmSync(scratch, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
