// SPDX-License-Identifier: GPL-2.0-or-later
// The gallery in headless Chromium: ?gallery&from=T shows consecutive compositions, each tile a link to its
// composition held on the page, exactly canvas-render's picture; the address reproduces a shuffled gallery;
// favourites are kept; the grid fits a phone.
// node tests/web/gallery_test.mjs [SITE_DIR] [CANVAS_RENDER]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Browser, serve } from './devtools.mjs';
import { readCanvas, readPng } from './pictures.mjs';

const site = process.argv[2] || 'build-web/site';
const canvasRender = process.argv[3] || 'build/render/canvas-render';
const scratch = mkdtempSync(join(tmpdir(), 'canvas-gallery-test-'));

function rendered(program, ticks, steps) {
  const file = join(scratch, `${program}-${ticks}-${steps}.png`);
  execFileSync(canvasRender, [program, '--ticks', String(ticks), '--steps', String(steps), '--png', file]);
  return readPng(file).pixels;
}

function expectSame(what, a, b) {
  let count = 0;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) ++count;
  if (a.length !== b.length || count) throw new Error(`${what}: ${count} pixels differ`);
}

const tiles = `[...document.querySelectorAll('#grid a')].map((a) => ({ href: a.getAttribute('href'),
  name: a.getAttribute('aria-label'), ready: !!a.querySelector('img').naturalWidth }))`;

const { server, url } = await serve(site);
const browser = await Browser.launch();
let passed = 0;
let failed = 0;

async function test(name, body) {
  const opened = [];
  const open = async (query) => {
    const page = await browser.open(url + query);
    opened.push(page);
    return page;
  };
  const started = Date.now();
  try {
    await body(open);
    for (const page of opened) if (page.errors.length) throw new Error(`page errors: ${page.errors.join('; ')}`);
    ++passed;
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}: ${error.message}`);
  } finally {
    for (const page of opened) page.close();
  }
}

await test('?gallery&from=T: tiles of consecutive readings, two opened hold canvas-render\'s pictures', async (open) => {
  const page = await open('?program=tonecanvas&gallery&from=786520');
  const start = Date.now();
  await page.until('document.documentElement.dataset.tilesReady >= 12', 20000);
  const seconds = (Date.now() - start) / 1000;
  const shown = await page.evaluate(tiles);
  if (shown.length < 12) throw new Error(`${shown.length} tiles`);
  for (let i = 0; i < 12; ++i) {
    const ticks = 786520 + i;
    if (shown[i].href !== `./?program=tonecanvas&ticks=${ticks}&steps=600`) throw new Error(`tile ${i} links to ${shown[i].href}`);
    if (shown[i].name !== `tonecanvas, clock reading ${ticks}`) throw new Error(`tile ${i} is named "${shown[i].name}"`);
  }
  const address = await page.evaluate('location.search');
  if (address !== '?program=tonecanvas&gallery&from=786520&steps=600') throw new Error(`the address is ${address}`);
  console.log(`     the first 12 tiles ready in ${seconds.toFixed(1)} s`);
  for (const i of [0, 7]) {
    const held = await open(shown[i].href.slice(2));
    await held.until("window.canvasTest && canvasTest.stats.state === 'picture'", 20000);
    expectSame(`tile ${i}`, await readCanvas(held), rendered('tonecanvas', 786520 + i, 600));
  }
});

await test('a tile\'s picture is canvas-render\'s PNG with its recipe (linecanvas, its first picture)', async (open) => {
  const page = await open('?program=linecanvas&gallery&from=1573040');
  await page.until('document.documentElement.dataset.tilesReady >= 2', 20000);
  const shown = await page.evaluate(tiles);
  if (shown[1].href !== './?program=linecanvas&ticks=0&steps=1') throw new Error(`past midnight: ${shown[1].href}`);
  const png = await page.evaluate(`fetch(document.querySelector('#grid img').src).then((r) => r.arrayBuffer())
    .then((b) => btoa(String.fromCharCode(...new Uint8Array(b))))`);
  const file = join(scratch, 'tile.png');
  writeFileSync(file, Buffer.from(png, 'base64'));
  const tile = readPng(file);
  expectSame('linecanvas tile', tile.pixels, rendered('linecanvas', 1573040, 1));
  if (!/"ticks":1573040/.test(tile.texts['canvas-recipe'] || '')) throw new Error('the tile\'s PNG carries no recipe');
});

await test('Shuffle writes its seed into the address, which shows the same readings again', async (open) => {
  const page = await open('?program=tonecanvas&gallery&from=5');
  await page.until('document.documentElement.dataset.tilesReady >= 1', 20000);
  await page.evaluate("document.getElementById('shuffle').click()");
  await page.until("location.search.includes('shuffle=') && document.querySelectorAll('#grid a').length >= 12", 20000);
  const address = await page.evaluate('location.search');
  const first = await page.evaluate(tiles);
  const again = await open(address);
  await again.until("document.querySelectorAll('#grid a').length >= 12", 20000);
  const second = await again.evaluate(tiles);
  if (first.slice(0, 12).map((t) => t.href).join() !== second.slice(0, 12).map((t) => t.href).join())
    throw new Error(`${address} shows other readings when opened again`);
});

await test('a starred tile is in Favourites; phones get two columns, no sideways scroll', async (open) => {
  const page = await open('?program=tonecanvas&gallery&from=1000&steps=100');
  await page.setViewport(390, 844, { mobile: true, scale: 3 });
  await page.until('document.documentElement.dataset.tilesReady >= 4', 20000);
  const layout = await page.evaluate(`(() => {
    const boxes = [...document.querySelectorAll('#grid li')].slice(0, 3).map((li) => li.getBoundingClientRect());
    const star = document.querySelector('.star').getBoundingClientRect();
    return { tops: boxes.map((b) => Math.round(b.top)), wide: document.documentElement.scrollWidth,
             star: [star.width, star.height] };
  })()`);
  if (layout.tops[0] !== layout.tops[1] || layout.tops[2] <= layout.tops[0])
    throw new Error(`not two columns: tiles at ${layout.tops}`);
  if (layout.wide > 390) throw new Error(`the page is ${layout.wide} px wide`);
  if (layout.star[0] < 44 || layout.star[1] < 44) throw new Error(`the star is ${layout.star} px`);
  await page.evaluate("document.querySelectorAll('.star')[2].click()");
  const kept = await open('?program=tonecanvas&gallery&favourites');
  await kept.until('document.documentElement.dataset.tilesReady >= 1', 20000);
  const shown = await kept.evaluate(tiles);
  if (shown.length !== 1 || shown[0].href !== './?program=tonecanvas&ticks=1002&steps=100')
    throw new Error(`Favourites shows ${JSON.stringify(shown)}`);
});

await test('offline: after one visit to the gallery, it shows its pictures without network', async (open) => {
  const page = await open('?program=tonecanvas&gallery&from=42');
  await page.until("navigator.serviceWorker.ready.then(() => caches.keys()).then((k) => k.length > 0 && !!navigator.serviceWorker.controller || (location.reload(), false))", 15000);
  await page.send('Network.enable');
  await page.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await page.send('Page.reload');
  await new Promise((r) => setTimeout(r, 300));
  await page.until('document.documentElement.dataset.tilesReady >= 12', 20000);
  const shown = await page.evaluate(tiles);
  if (shown[0].href !== './?program=tonecanvas&ticks=42&steps=600' || !shown.slice(0, 12).every((t) => t.ready))
    throw new Error(`offline: ${JSON.stringify(shown.slice(0, 2))}`);
});

await browser.close();
server.close();
rmSync(scratch, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
