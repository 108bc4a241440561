// SPDX-License-Identifier: GPL-2.0-or-later
// Prints how fast the page's Save GIF and Save video make a minute of tonecanvas and twenty linecanvas pictures
// in headless Chromium, at scale 1 and 2, against the run's length (its sound, from canvas-render --wav), and
// the sizes.
// Figures only; not a test. node bench/gif_page_figures.mjs SITE_DIR CANVAS_RENDER
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Browser, serve } from '../tests/web/devtools.mjs';

const [site, render] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'gif-figures-'));
const runs = [
  { program: 'tonecanvas', ticks: 786520, keys: 'space@0', steps: 3490, fps: 10 },
  { program: 'linecanvas', ticks: 786520, keys: 'space@0', steps: 20, gifDelay: 100 },
];
const { server, url } = await serve(site);
const browser = await Browser.launch();
const page = await browser.open(url + 'make-gif.html');
await page.until('window.canvasMakeGif');
for (const run of runs) {
  const wav = join(work, 'sound.wav');
  execFileSync(render, [run.program, '--ticks', String(run.ticks), '--steps', String(run.steps), '--wav', wav]);
  const seconds = (statSync(wav).size - 44) / 96000;
  for (const [kind, make] of [['GIF', 'canvasMakeGif'], ['WebM', 'canvasMakeVideo']]) {
    for (const scale of [1, 2]) {
      const options = { ...run, scale, ...(kind === 'WebM' ? { fps: 30 } : {}) };
      const r = await page.evaluate(`(async () => {
        const start = performance.now();
        const file = await ${make}(${JSON.stringify(options)});
        return { ms: performance.now() - start, bytes: file.size };
      })()`);
      console.log(`${kind} ${run.program} ${run.steps} ${run.program === 'tonecanvas' ? 'steps' : 'pictures'} ` +
                  `(${seconds.toFixed(2)} s), scale ${scale}: ${r.bytes} bytes in ${(r.ms / 1000).toFixed(2)} s, ` +
                  `${(seconds / (r.ms / 1000)).toFixed(1)}x real time`);
    }
  }
}
await browser.close();
server.close();
rmSync(work, { recursive: true, force: true });
