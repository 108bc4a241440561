// The web page's keeping, sharing and replaying in headless Chromium: saved pictures and links replay to
// the picture that was on screen, pictures saved by the desktop's F12 replay in the page, Save GIF and Save
// video make the session so far (the GIF exactly as canvas-render --replay RECIPE --gif makes it), long
// replays and GIFs leave the page answering and can be cancelled, bad parameters are named.
// node tests/web/keep_test.mjs [SITE_DIR] [CANVAS_RENDER] [DESKTOP_PICTURE]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';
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

async function test(name, body) {
  const pages = [];
  const open = async (query) => {
    const page = await browser.open(query.startsWith('http') ? query : url + query);
    pages.push(page);
    await page.until("window.canvasStats && canvasStats.state !== 'loading'");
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
  await page.until("canvasStats.state === 'waiting'");
  await page.click(640, 300);
  await page.until("canvasStats.state === 'running' && canvasStats.pulled > 0");
  await sleep(300);
}

let madeCount = 0;
let lastSaved = 0;
// Save GIF or Save video (`kind`): the file it downloads and the recipe the page made it from. The page names
// files to the second, and the browser renames a second file of one name (" (1)"): saves are a second apart.
async function saveMoving(page, kind) {
  await sleep(lastSaved + 1000 - Date.now());
  lastSaved = Date.now();
  const before = listDownloads();
  await page.evaluate('canvasStats.made = null');
  await click(page, `keep-save-${kind}`);
  const program = await page.evaluate('canvasKeep.program');
  const pattern = new RegExp(`^${program}-\\d{8}-\\d{6}\\.${kind === 'gif' ? 'gif' : 'webm'}$`);
  const file = await downloaded(before, pattern, 180000);
  const made = await page.until('canvasStats.made', 10000);
  const message = await page.evaluate("document.getElementById('keep-message').textContent");
  if (!message.endsWith(`saved as ${file.split('/').pop()}.`)) throw new Error(`the page says "${message}"`);
  const recipe = join(scratch, `made-${++madeCount}.jsonl`);
  writeFileSync(recipe, made.recipe);
  return { file, recipe };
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
  await page.until("canvasStats.state === 'picture' && canvasStats.paints > 0", 20000);
  expectSame('the link', await readCanvas(page), pixels);
  if (await page.evaluate("document.getElementById('keep-continue').hidden")) throw new Error('no "Continue live"');
  return page;
}

await test('linecanvas: Save picture and Copy link at the wait keep exactly the picture on screen', async (open) => {
  const page = await open('?program=linecanvas');
  await startLive(page);
  await page.press(keys.space);
  await page.until("/[?&]ticks=\\d+/.test(location.search)", 5000);
  const ticks = await page.evaluate('canvasStats.sessionTicks');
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
  const link = await page.until('canvasStats.link', 5000);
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
  await page.until("canvasStats.state === 'ended'", 10000);
  await sleep(300);
  const canvas = await readCanvas(page);
  expectPainted('the last picture', canvas);
  await click(page, 'keep-save-session');
  const session = await downloaded(before, /^tonecanvas-\d{8}-\d{6}\.jsonl$/);
  expectSame('canvas-render --replay of the saved session', replayed(session), canvas);
  await click(page, 'keep-copy-link');
  const link = await page.until('canvasStats.link', 5000);
  const held = await expectLinkHolds(open, link, canvas);
  await click(held, 'keep-continue');
  await held.until("canvasStats.state === 'running'", 5000);
});

await test("pictures saved by the desktop's F12 replay in the page to their own pixels", async (open) => {
  const files = execFileSync(desktopPicture, [scratch]).toString().trim().split('\n');
  for (const file of files) {
    const own = readPng(file).pixels;
    expectPainted(file, own);
    // A tonecanvas page: a linecanvas picture moves the page to linecanvas's. The tonecanvas picture is
    // dropped while the program runs, which ends the run.
    const page = await open('?program=tonecanvas');
    await page.until("canvasStats.state === 'waiting'");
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
    await page.until("canvasStats.state === 'picture' && canvasStats.paints > 0", 20000);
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
  await page.until("canvasStats.state === 'picture' && canvasStats.paints > 0", 120000);
  expectSame('the link', await readCanvas(page), desktop);

  const before = listDownloads();
  await click(page, 'keep-save-picture');
  const file = await downloaded(before, /^tonecanvas-\d{8}-\d{6}\.png$/);
  if (!/^Picture saved as [^;]*\.$/.test(await page.evaluate("document.getElementById('keep-message').textContent")))
    throw new Error('the page warns that the picture will not replay');
  const dropped = await open('?program=tonecanvas');
  await dropped.until("canvasStats.state === 'waiting'");
  await dropped.send('DOM.enable');
  const { root } = await dropped.send('DOM.getDocument');
  const { nodeId } = await dropped.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#keep-file' });
  await dropped.send('DOM.setFileInputFiles', { nodeId, files: [file] });
  await dropped.until("canvasStats.state === 'picture' && canvasStats.paints > 0", 120000);
  expectSame('its saved picture, replayed', await readCanvas(dropped), desktop);
});

await test('a long link leaves the page answering, shows progress and can be cancelled', async (open) => {
  const page = await open('?program=tonecanvas&steps=9999999999');
  const start = Date.now();
  const message = await page.evaluate("document.getElementById('keep-message').textContent");
  if (Date.now() - start > 1000) throw new Error('the page took more than 1 s to answer');
  if (!/\?steps=9999999999 .*1 to 1073741824/.test(message)) throw new Error(`the page says "${message}"`);

  const long = await open('?program=tonecanvas&steps=500000000');
  await long.until('canvasStats.progress && canvasStats.progress.step > 0', 20000);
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
  await long.until("canvasStats.state === 'waiting'", 5000);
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
  if (!(await page.evaluate('canvasKeep.canMakeVideo'))) throw new Error('no WebCodecs in this Chromium');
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
  await page.until("canvasStats.state === 'ended'", 10000);
  expectGifAsReplayed(await saveMoving(page, 'gif'));

  const held = await open('?program=linecanvas&steps=3');
  await held.until("canvasStats.state === 'picture'", 20000);
  expectGifAsReplayed(await saveMoving(held, 'gif'));
});

await test('a long GIF shows its progress, leaves the page answering and can be cancelled', async (open) => {
  const page = await open('?program=tonecanvas&steps=30000');
  await page.until("canvasStats.state === 'picture'", 20000);
  const before = listDownloads();
  await click(page, 'keep-save-gif');
  await page.until('canvasStats.making && canvasStats.making.step > 0', 20000);
  const asked = Date.now();
  await page.evaluate('1');
  if (Date.now() - asked > 1000) throw new Error(`the page answered after ${Date.now() - asked} ms`);
  const progress = await page.evaluate("document.getElementById('keep-progress-text').textContent");
  if (!/^Making the GIF: \d+ of 30000 steps$/.test(progress)) throw new Error(`the page says "${progress}"`);
  if (!(await page.evaluate("document.getElementById('keep-save-gif').disabled")))
    throw new Error('Save GIF can be pressed again while the GIF is made');
  await click(page, 'keep-cancel');
  await page.until("document.getElementById('keep-message').textContent === 'GIF cancelled.'", 5000);
  if (!(await page.evaluate("document.getElementById('keep-progress').hidden"))) throw new Error('the progress stays');
  if (await page.evaluate("document.getElementById('keep-save-gif').disabled")) throw new Error('Save GIF stays off');
  await sleep(500);
  if (listDownloads().length !== before.length) throw new Error('a cancelled GIF was downloaded');
});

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
    await page.until("canvasStats.state === 'waiting'");
    const message = await page.evaluate("document.getElementById('keep-message').textContent");
    if (!says.test(message)) throw new Error(`${query}: the page says "${message}"`);
    const status = await page.evaluate("document.getElementById('status').textContent");
    if (/Clock reading/.test(status)) throw new Error(`${query}: the page says "${status}"`);
  }
});

await browser.close();
server.close();
rmSync(scratch, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
