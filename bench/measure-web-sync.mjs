// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's half of bench/measure-web-sync: paints tonecanvas in headless Chromium for a few seconds
// (sound wherever PULSE_SERVER points) and prints, as one JSON line, when SPACE was pressed, the pictures
// shown in step with their tones (canvasTest.stats.sync.shown, in epoch ms) and the session's recipe.
// node bench/measure-web-sync.mjs SITE_DIR SECONDS IN_STEP(true|false)
import { inflateRawSync } from 'node:zlib';
import { Browser, keys, serve } from '../tests/web/devtools.mjs';

const [site = 'build-web/site', seconds = '4', inStep = 'true'] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const { server, url } = await serve(site);
const browser = await Browser.launch();
try {
  const page = await browser.open(`${url}?program=tonecanvas`);
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  await page.evaluate(`localStorage.setItem('canvas-settings', JSON.stringify({ inStep: ${inStep === 'true'} }))`);
  await page.send('Page.reload');
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  await page.click(640, 400);
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.pulled > 0");
  await sleep(2500);  // the help screen's note is over
  // The pictures from the key on; its time in the page's own clock, as epoch ms.
  await page.evaluate('canvasTest.stats.sync.shown = []');
  const key = await page.evaluate('performance.timeOrigin + performance.now()');
  await page.press(keys.space);
  await sleep(Number(seconds) * 1000);
  await page.evaluate("document.getElementById('keep-copy-link').click()");
  const link = await page.until('canvasTest.stats.link', 5000);
  const result = await page.evaluate(`({ origin: performance.timeOrigin, shown: canvasTest.stats.sync.shown,
    latency: canvasTest.stats.sync.outputLatency, clock: canvasTest.stats.sync.clock })`);
  const recipe = inflateRawSync(Buffer.from(link.split('#recipe=')[1], 'base64url')).toString();
  console.log(JSON.stringify({ key, ...result, recipe }));
} finally {
  await browser.close();
  server.close();
}
