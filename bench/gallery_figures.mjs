// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures a second of the page's gallery in headless Chromium, with the browser told it has 1 core, 2
// cores and this machine's cores (the gallery keeps one replay worker per core), and canvas-render's
// contact sheet beside it for the same pictures.
// node bench/gallery_figures.mjs [SITE_DIR] [CANVAS_RENDER] [PICTURES]
import { execFileSync } from 'node:child_process';
import { availableParallelism, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { Browser, serve } from '../tests/web/devtools.mjs';

const site = process.argv[2] || 'build-web/site';
const canvasRender = process.argv[3] || 'build/render/canvas-render';
const pictures = Number(process.argv[4] || 48);
const { server, url } = await serve(site);
const browser = await Browser.launch();
const cores = [...new Set([1, 2, availableParallelism()])].filter((n) => n <= availableParallelism());
for (const n of cores) {
  const page = await browser.open('about:blank');
  await page.setViewport(1920, 4000);
  await page.send('Emulation.setHardwareConcurrencyOverride', { hardwareConcurrency: n });
  const started = Date.now();
  await page.send('Page.navigate', { url: `${url}?program=tonecanvas&gallery&from=786520&steps=600` });
  await page.until(`document.documentElement.dataset.tilesReady >= ${pictures}`, 120000);
  const seconds = (Date.now() - started) / 1000;
  console.log(`page, ${n} core(s): ${pictures} pictures of 600 steps in ${seconds.toFixed(2)} s, ` +
              `${(pictures / seconds).toFixed(1)} pictures/s (page load included)`);
  await page.close();
}
await browser.close();
server.close();
const sheet = join(tmpdir(), `gallery-figures-${process.pid}.png`);
for (const n of cores) {
  const started = Date.now();
  execFileSync('taskset', ['-c', `0-${n - 1}`, canvasRender, 'tonecanvas', '--ticks', '786520', '--steps', '600',
    '--contact-sheet', `${pictures / 4}x4`, '--png', sheet]);
  const seconds = (Date.now() - started) / 1000;
  console.log(`canvas-render, ${n} core(s): ${pictures} pictures in ${seconds.toFixed(2)} s, ` +
              `${(pictures / seconds).toFixed(1)} pictures/s`);
}
execFileSync('rm', ['-f', sheet]);
console.log(`load average: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
