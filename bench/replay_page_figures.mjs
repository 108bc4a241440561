// SPDX-License-Identifier: GPL-2.0-or-later
// Prints how fast the page replays a link to its last picture: tonecanvas sessions with the sound off from
// step 1, STEPS steps each, timed in headless Chromium from opening the link to the held picture, less the
// time a one-step link takes (loading the page and the worker). With the load average, since the machine may
// be shared. Figures only; not a test.
// node bench/replay_page_figures.mjs [SITE_DIR] [STEPS...]   (default steps: 1000000 10000000)
import { readFileSync } from 'node:fs';
import { deflateRawSync } from 'node:zlib';
import { Browser, serve } from '../tests/web/devtools.mjs';

const site = process.argv[2] || 'build-web/site';
const counts = process.argv.slice(3).map(Number);
if (!counts.length) counts.push(1000000, 10000000);
const { server, url } = await serve(site);
const browser = await Browser.launch();

async function replaySeconds(steps) {
  const recipe = '{"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":786519}\n' +
                 `{"at":0,"key":"space"}\n{"at":1,"key":"."}\n{"steps":${steps}}\n`;
  const link = `${url}?program=tonecanvas#recipe=${deflateRawSync(Buffer.from(recipe)).toString('base64url')}`;
  const started = Date.now();
  const page = await browser.open(link);
  await page.until("window.canvasTest && canvasTest.stats.state === 'picture' && canvasTest.stats.paints > 0", 600000);
  const seconds = (Date.now() - started) / 1000;
  await page.close();
  return seconds;
}

console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
const overhead = Math.min(await replaySeconds(1), await replaySeconds(1));
console.log(`a one-step link: ${overhead.toFixed(2)} s`);
for (const steps of counts) {
  const seconds = await replaySeconds(steps);
  const net = Math.max(seconds - overhead, 0.001);
  console.log(`${steps} steps: ${seconds.toFixed(2)} s from the link to the picture, ${net.toFixed(2)} s replaying, ` +
              `${Math.round(steps / net)} steps/s`);
}
await browser.close();
server.close();
