// SPDX-License-Identifier: GPL-2.0-or-later
// The page's "Save GIF" (page/gif) in headless Chromium against canvas-render --gif of the same run: the very
// same bytes, as both write it with the same GIF writer and giflib. Also the make-gif page's button downloads
// that GIF; and "Save video" gives a WebM that FFmpeg reads as VP9 or
// VP8 and Opus, as long as canvas-render's WAV of the run to a frame, its last frame close to the --png.
// Usage: node tests/web/gif_page_test.mjs SITE_DIR CANVAS_RENDER
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Browser, serve } from './devtools.mjs';
import { expectSameGif, expectVideo } from './pictures.mjs';

const [site, render] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'gif-page-test-'));

// canvas-render's arguments for the same run: a recipe is replayed from a file, as a session's would be.
function renderArgs(name, run) {
  const scale = ['--scale', String(run.scale)];
  if (run.recipe) {
    const recipe = join(work, `${name}.jsonl`);
    writeFileSync(recipe, run.recipe);
    return ['--replay', recipe, ...scale];
  }
  return [run.program, '--ticks', String(run.ticks), '--keys', run.keys, '--steps', String(run.steps), ...scale];
}

function compare(name, pageGif, run) {
  const pagePath = join(work, `${name}-page.gif`);
  const deskPath = join(work, `${name}-desktop.gif`);
  writeFileSync(pagePath, pageGif);
  const args = [...renderArgs(name, run), '--gif', deskPath];
  if (run.fps) args.push('--fps', String(run.fps));
  if (run.gifDelay) args.push('--gif-delay', String(run.gifDelay));
  execFileSync(render, args);
  return expectSameGif(pagePath, deskPath);
}

const runs = {
  tonecanvas: { program: 'tonecanvas', ticks: 786520, keys: 'space@0,up@30,0@90', steps: 150, fps: 10, scale: 1 },
  linecanvas: { program: 'linecanvas', ticks: 786520, keys: 'space@0,+@1', steps: 3, gifDelay: 50, scale: 2 },
  // A session as the live program records it, ended by ESC after its fourth picture.
  'linecanvas session': {
    recipe: ['{"format":"canvas-recipe","version":1,"program":"linecanvas","ticks":786519,"seed_tick":786520}',
             '{"at":0,"key":"space"}', '{"at":2,"key":"-"}', '{"at":4,"key":"esc"}', '{"steps":4}', ''].join('\n'),
    scale: 1,
  },
  'tonecanvas session': {
    recipe: ['{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":786519,"seed_tick":786520}',
             '{"at":0,"key":"space"}', '{"at":20,"key":"0"}', '{"at":70,"key":"."}', '{"at":90,"key":"."}',
             '{"at":120,"key":"space"}', '{"steps":120}', ''].join('\n'),
    fps: 25, scale: 1,
  },
  // A session saved while its help screen still waits for the key: the help screen and its note.
  'tonecanvas session at its help screen': {
    recipe: '{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":786519}\n{"steps":0}\n',
    scale: 1,
  },
};

const { server, url } = await serve(site);
const browser = await Browser.launch();
let passed = 0;
let failed = 0;
async function test(name, body) {
  const started = Date.now();
  try {
    const note = await body();
    ++passed;
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)${note ? ': ' + note : ''}`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}: ${error.message}`);
  }
}

// The page's result as bytes.
const bytesOf = (promise) => `${promise}.then(async (blob) => {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
})`;

const page = await browser.open(url + 'make-gif.html');
await page.until('window.canvasMakeGif');
for (const [name, run] of Object.entries(runs)) {
  await test(`Save GIF: ${name} as canvas-render ${run.recipe ? '--replay' : 'PROGRAM'} --gif`, async () => {
    const base64 = await page.evaluate(bytesOf(`canvasMakeGif(${JSON.stringify(run)})`));
    const r = compare(name, Buffer.from(base64, 'base64'), run);
    return `${r.frames} frames, ${r.bytes} bytes, the same as canvas-render's`;
  });
}

await test('Save video: a WebM of VP9 or VP8 and Opus, as long as the sound, ending on the picture', async () => {
  if (!(await page.evaluate('canvasCanMakeVideo'))) throw new Error('no WebCodecs in this Chromium');
  const run = { program: 'tonecanvas', ticks: 786520, keys: 'space@0,up@30', steps: 150, fps: 30, scale: 1 };
  const video = join(work, 'page.webm');
  writeFileSync(video, Buffer.from(await page.evaluate(bytesOf(`canvasMakeVideo(${JSON.stringify(run)})`)), 'base64'));
  const wav = join(work, 'run.wav');
  const png = join(work, 'run.png');
  execFileSync(render, [run.program, '--ticks', String(run.ticks), '--keys', run.keys, '--steps', String(run.steps),
                        '--wav', wav, '--png', png]);
  return expectVideo(video, wav, png, run.fps, run.scale);
});

await test('a bad key list is refused with its message', async () => {
  const message = await page.evaluate(`canvasMakeGif({ keys: 'nokey@1' }).then(() => 'made', (e) => e.message)`);
  if (!/nokey/.test(message)) throw new Error(`the page said ${JSON.stringify(message)}`);
});

await test('Cancel stops a long GIF and a long video', async () => {
  for (const make of ['canvasMakeGif', 'canvasMakeVideo']) {
    const outcome = await page.evaluate(`(async () => {
      const controller = new AbortController();
      setTimeout(() => controller.abort(), 300);
      const started = performance.now();
      return ${make}({ steps: 100000 }, { signal: controller.signal })
        .then(() => 'made', (e) => e.name + ' after ' + Math.round(performance.now() - started) + ' ms');
    })()`);
    if (!/^AbortError after \d+ ms$/.test(outcome) || Number(outcome.split(' ')[2]) > 2000)
      throw new Error(`${make}: ${outcome}`);
  }
});

await test('the Save GIF button downloads the GIF', async () => {
  const downloads = join(work, 'downloads');
  await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.evaluate(`(() => {
    const form = document.getElementById('run');
    form.program.value = 'linecanvas'; form.steps.value = '3'; form.keys.value = 'space@0,+@1';
    form.gifDelay.value = '50'; form.scale.value = '2'; form.ticks.value = '786520';
    document.getElementById('save').click();
  })()`);
  await page.until(`document.getElementById('status').textContent.startsWith('Saved')`, 30000);
  const file = join(downloads, 'linecanvas.gif');
  for (let i = 0; i < 100 && !existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
  if (!existsSync(file)) throw new Error(`no download (${existsSync(downloads) ? readdirSync(downloads) : 'none'})`);
  compare('button', readFileSync(file), runs.linecanvas);
});

if (page.errors.length) {
  ++failed;
  console.log(`FAIL page errors: ${page.errors.join('; ')}`);
}
await browser.close();
server.close();
rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
