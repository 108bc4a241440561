// SPDX-License-Identifier: GPL-2.0-or-later
// The page's painting cost beside a floor page's (a minimal page doing the same visible and audible work):
// the share of a core that all of headless Chromium's processes use while tonecanvas paints with sound at
// 1280x960, in alternating runs, each in a browser of its own; then linecanvas's wait and the help screen
// at rest, and the animation frames the page asked for that painted nothing.
// node bench/paint_figures.mjs [SITE_DIR[,SITE_DIR...]] [FLOOR_DIR] [ROUNDS] [SECONDS]
// Several sites (an older build beside a newer one) take their turns in each round.
import { loadavg } from 'node:os';
import { Browser, keys, serve } from '../tests/web/devtools.mjs';
import { cpuSeconds } from './browser_cpu.mjs';

const sites = (process.argv[2] || 'build-web/site').split(',');
const floor = process.argv[3] || '../shared/floor-page';
const rounds = Number(process.argv[4] || 3);
const seconds = Number(process.argv[5] || 20);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The share of a core the browser used over `span` seconds (processes still there at the end).
async function cpuShare(browser, span) {
  const before = cpuSeconds(browser.child.pid);
  const start = performance.now();
  await sleep(span * 1000);
  const elapsed = (performance.now() - start) / 1000;
  let used = 0;
  for (const [pid, total] of cpuSeconds(browser.child.pid)) used += (total - (before.get(pid) ?? 0)) / elapsed;
  return used;
}

async function withPage(address, run) {
  const browser = await Browser.launch();
  try {
    const page = await browser.open('about:blank');
    await page.setViewport(1280, 960);
    await page.send('Page.navigate', { url: address });
    return await run(browser, page);
  } finally {
    await browser.close();
  }
}

// tonecanvas painting with sound; also the page's own count of paints and of frames that painted nothing.
async function pagePainting(url) {
  return withPage(`${url}?program=tonecanvas`, async (browser, page) => {
    await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
    await page.click(640, 400);
    await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.paints > 0", 20000);
    await sleep(1000);
    await page.press(keys.space);
    await sleep(2000);
    const before = await page.evaluate('[canvasTest.stats.paints, canvasTest.stats.frames || 0, canvasTest.stats.paintedPixels || 0]');
    const share = await cpuShare(browser, seconds);
    const after = await page.evaluate('[canvasTest.stats.paints, canvasTest.stats.frames || 0, canvasTest.stats.paintedPixels || 0, canvasTest.stats.audio]');
    return { share, paints: (after[0] - before[0]) / seconds, frames: (after[1] - before[1]) / seconds,
             pixels: (after[2] - before[2]) / seconds, audio: after[3] };
  });
}

async function floorPainting(url, variant) {
  return withPage(`${url}index.html?v=${variant}&audio=1&w=1210&h=908`, async (browser, page) => {
    await page.until('window.floorStats && floorStats.rects > 0', 20000);
    await sleep(3000);
    return { share: await cpuShare(browser, seconds), audio: await page.evaluate('floorStats.audio') };
  });
}

// At rest: tonecanvas's help screen, and linecanvas in its wait after SPACE.
async function atRest(url, program) {
  return withPage(`${url}?program=${program}`, async (browser, page) => {
    await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
    await page.click(640, 400);
    await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.paints > 0", 20000);
    if (program === 'linecanvas') {
      await page.press(keys.space);
      await sleep(1000);
      await page.press(keys.space);  // the wait: a note, then the picture stays until a key
    }
    await sleep(4000);
    return cpuShare(browser, 10);
  });
}

const percent = (x) => `${(100 * x).toFixed(1)} %`;
const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');
const served = [];
for (const site of sites) served.push({ site, ...(await serve(site)) });
const floorSite = await serve(floor);
const figures = { offscreen: [], onchange: [] };
for (const { site } of served) figures[site] = [];
console.log(`load average at the start: ${load()}`);
for (let round = 0; round < rounds; ++round) {
  for (const { site, url } of served) {
    const p = await pagePainting(url);
    figures[site].push(p.share);
    console.log(`round ${round + 1}: page ${site} ${percent(p.share)} (${p.paints.toFixed(1)} paints/s, ` +
                `${p.frames.toFixed(1)} animation frames/s, ${(p.pixels / 1000).toFixed(0)} kpixels/s, audio ${p.audio})`);
  }
  for (const variant of ['offscreen', 'onchange']) {
    const f = await floorPainting(floorSite.url, variant);
    figures[variant].push(f.share);
    console.log(`round ${round + 1}: floor ${variant} ${percent(f.share)} (audio ${f.audio})`);
  }
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const floors = `floor offscreen ${percent(median(figures.offscreen))}, floor onchange ${percent(median(figures.onchange))}`;
console.log(`tonecanvas painting, ${rounds} rounds of ${seconds} s, medians: ${floors}`);
for (const { site, url } of served) {
  const m = median(figures[site]);
  console.log(`  page ${site}: ${percent(m)}, ${(m / median(figures.offscreen)).toFixed(2)}x offscreen, ` +
              `${(m / median(figures.onchange)).toFixed(2)}x onchange; at rest: tonecanvas help screen ` +
              `${percent(await atRest(url, 'tonecanvas'))}, linecanvas wait ${percent(await atRest(url, 'linecanvas'))}`);
}
console.log(`load average at the end: ${load()}`);
for (const { server } of served) server.close();
floorSite.server.close();
