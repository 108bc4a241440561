// The web page in headless Chromium: pictures pixel for pixel against canvas-render, keys, sound.
// node tests/web/browser_test.mjs [SITE_DIR] [CANVAS_RENDER]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { Browser, keys, serve } from './devtools.mjs';

const site = process.argv[2] || 'build-web/site';
const canvasRender = process.argv[3] || 'build/render/canvas-render';
const scratch = mkdtempSync(join(tmpdir(), 'canvas-web-test-'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The colour indices of an 8-bit indexed, non-interlaced PNG, as canvas-render writes them.
function pngIndices(file) {
  const data = readFileSync(file);
  let offset = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0) throw new Error(`${file}: not 8-bit indexed`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const out = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; ++x) {
      const v = raw[y * (width + 1) + 1 + x];
      const a = x > 0 ? out[y * width + x - 1] : 0;
      const b = y > 0 ? out[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? out[(y - 1) * width + x - 1] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * width + x] = (v + predicted) & 255;
    }
  }
  return out;
}

// canvas-render's picture: `output` is --png or --help-png.
function render(program, output, args = []) {
  const file = join(scratch, `${program}-${output}-${args.join('_')}.png`);
  execFileSync(canvasRender, [program, ...args, output, file]);
  return pngIndices(file);
}

// The canvas read back as colour indices (-1 for a colour outside the palette), base64 of bytes.
const kReadCanvas = `(() => {
  const palette = [[0,0,0],[0,0,170],[0,170,0],[0,170,170],[170,0,0],[170,0,170],[170,85,0],[170,170,170],
    [85,85,85],[85,85,255],[85,255,85],[85,255,255],[255,85,85],[255,85,255],[255,255,85],[255,255,255]];
  const lookup = new Map(palette.map((c, i) => [(c[0] << 16) | (c[1] << 8) | c[2], i]));
  const d = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
  const out = new Uint8Array(640 * 480);
  for (let i = 0; i < out.length; ++i) {
    const v = lookup.get((d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2]);
    out[i] = v === undefined ? 255 : v;
  }
  let s = '';
  for (let i = 0; i < out.length; i += 8192) s += String.fromCharCode(...out.subarray(i, i + 8192));
  return btoa(s);
})()`;

async function readCanvas(page) {
  return new Uint8Array(Buffer.from(await page.evaluate(kReadCanvas), 'base64'));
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

async function test(name, body) {
  const page = { current: null };
  const open = async (query) => {
    page.current = await browser.open(url + query);
    await page.current.until("window.canvasStats && canvasStats.state !== 'loading'");
    return page.current;
  };
  const started = Date.now();
  try {
    await body(open);
    if (page.current && page.current.errors.length) throw new Error(`page errors: ${page.current.errors.join('; ')}`);
    ++passed;
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}: ${error.message}`);
  } finally {
    if (page.current) await page.current.close().catch(() => {});
  }
}

// Starts the program with a click and waits for its help screen: drawn once the opening note sounds.
async function startAtHelp(page) {
  await page.until("canvasStats.state === 'waiting'");
  await page.click(640, 400);
  await page.until("canvasStats.state === 'running' && canvasStats.pulled > 0");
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

const pictures = [
  ['tonecanvas', 0, 1], ['tonecanvas', 786520, 60], ['tonecanvas', 1573039, 300],
  ['linecanvas', 0, 1], ['linecanvas', 786520, 3], ['linecanvas', 1234567, 2],
];
for (const [program, ticks, steps] of pictures) {
  await test(`${program} ?ticks=${ticks}&steps=${steps} is canvas-render's picture`, async (open) => {
    const page = await open(`?program=${program}&ticks=${ticks}&steps=${steps}`);
    await page.until("canvasStats.state === 'picture' && canvasStats.paints > 0");
    const difference = differences(await readCanvas(page),
                                   render(program, '--png', ['--ticks', `${ticks}`, '--steps', `${steps}`]));
    if (difference) throw new Error(difference);
  });
}

await test('tonecanvas: opening note, painting with steady sound, keys, end and start again', async (open) => {
  const page = await open('?program=tonecanvas');
  await startAtHelp(page);
  await sleep(500);
  const rate = await page.evaluate('canvasStats.sampleRate');
  const f = pitch(await page.evaluate('canvasCapture()'), rate);
  if (Math.abs(f / 1188.43 - 1) > 0.005) throw new Error(`opening note at ${f.toFixed(1)} Hz`);

  const help = await readCanvas(page);
  await page.press(keys.space);
  await sleep(1000);
  const first = await readCanvas(page);
  if (distinctColours(first) < 5) throw new Error('no painting after SPACE');
  const before = await page.evaluate('({ ...canvasStats, paintTimes: 0 })');
  await sleep(20000);
  const after = await page.evaluate('({ ...canvasStats, paintTimes: 0 })');
  const second = await readCanvas(page);
  if (!differences(first, second) || !differences(help, second)) throw new Error('the picture did not change');
  const pullRatio = (after.pulled - before.pulled) / (after.played - before.played);
  if (after.audio === 'worklet' && Math.abs(pullRatio - 1) > 0.02)
    throw new Error(`pulled ${after.pulled - before.pulled} frames while ${after.played - before.played} played`);
  if (after.lateUnderruns !== 0) throw new Error(`${after.lateUnderruns} underruns after the first second`);
  console.log(`     ${after.audio} at ${rate} Hz: ${((after.played - before.played) / rate).toFixed(2)} s of audio ` +
              `clock in 20 s, pulled/played ${pullRatio.toFixed(4)}, underruns ${after.underruns} (all in the first second), rests ${after.rests - before.rests}`);

  // '.' silences the sound: once the last tone has rung out the flow rests and nothing more is pulled.
  // A second '.' brings the sound back, pulled again.
  await page.press(keys.period);
  await sleep(1000);
  const loudest = await page.evaluate('new Promise((r) => setTimeout(() => r(canvasStats.recentPeak), 600))');
  if (!(loudest < 0.001)) throw new Error(`sound after '.': peak ${loudest}`);
  await page.until('canvasStats.resting', 5000);
  const restedAt = await page.evaluate('canvasStats.pulled');
  await sleep(500);
  if ((await page.evaluate('canvasStats.pulled')) !== restedAt) throw new Error('pulled while resting');
  await page.press(keys.period);
  await page.until(`!canvasStats.resting && canvasStats.pulled > ${restedAt} && canvasStats.recentPeak > 0.05`, 5000);

  const beforeEnd = await readCanvas(page);
  await page.press(keys.space);
  await page.until("canvasStats.state === 'ended'", 5000);
  // The end keeps the picture, undimmed, and says so beside it.
  const end = await page.evaluate(`({ text: document.getElementById('status').textContent,
    overlay: !document.getElementById('overlay').hidden,
    again: getComputedStyle(document.getElementById('again')).visibility })`);
  if (!/Ended/.test(end.text) || end.overlay || end.again !== 'visible')
    throw new Error(`at the end: ${JSON.stringify(end)}`);
  const afterEnd = await readCanvas(page);
  if (distinctColours(afterEnd) < 5 || coverage(afterEnd) < coverage(beforeEnd) * 0.5)
    throw new Error('the picture did not stay at the end');
  // The sound stopped with the program; the next run's opening note is heard again.
  const pulledAtEnd = await page.evaluate('canvasStats.pulled');
  const again = await page.centre('#again');
  await page.click(again.x, again.y);
  await page.until(`canvasStats.state === 'running' && canvasStats.pulled > ${pulledAtEnd} && ` +
                   'canvasStats.recentPeak > 0.05', 5000);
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
  await page.until("canvasStats.state === 'ended'", 10000);

  // Ctrl+Break is acted on when the program next takes a key: the key after it is dropped and the run ends.
  const again = await page.centre('#again');
  await page.click(again.x, again.y);
  await page.until("canvasStats.state === 'running' && canvasStats.pulled > 0", 5000);
  await sleep(300);
  await page.press(keys.space);
  await sleep(500);
  await page.press(keys.ctrlPause);
  await page.press(keys.letterA);
  await page.until("canvasStats.state === 'ended'", 5000);
});

await browser.close();
server.close();
rmSync(scratch, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
