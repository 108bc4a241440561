// SPDX-License-Identifier: GPL-2.0-or-later
// Prints the web page's figures: gzipped sizes, time to the first paints, and Chromium's CPU (all its
// processes, from /proc) at the help screen, while painting and in linecanvas's wait mode.
// node bench/page_figures.mjs [SITE_DIR]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { Browser, keys, serve } from '../tests/web/devtools.mjs';
import { cpuSeconds } from './browser_cpu.mjs';

const site = process.argv[2] || 'build-web/site';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const gz = (file) => {
  try {
    return gzipSync(readFileSync(join(site, file)), { level: 9 }).length;
  } catch {
    return 0;  // not in this build (no icons without a native build)
  }
};
// Everything a program's page loads or keeps offline: the shared files, its module and its icons.
const page = ['index.html', 'host.js', 'params.js', 'hook.js', 'program-module.js', 'waits.js', 'sound.js',
              'keypad.js', 'settings.js', 'keep.js', 'links.js', 'download.js', 'sound-worklet.js', 'sw.js',
              'manifest.webmanifest'].reduce((n, f) => n + gz(f), 0);
for (const program of ['tonecanvas', 'linecanvas']) {
  const js = gz(`${program}.js`);
  const wasm = gz(`${program}.wasm`);
  const icons = ['tonecanvas-32', 'tonecanvas-256', `${program}-32`].reduce((n, f) => n + gz(`icons/${f}.png`), 0);
  const total = page + js + wasm + icons;
  console.log(`${program}: gzipped page ${page} B + JS ${js} B + wasm ${wasm} B + icons ${icons} B = ` +
              `${(total / 1024).toFixed(1)} KiB`);
}
const keeping = gz('keep-worker.js') + gz('keep-core.js') + gz('keep-core.wasm');
console.log(`keeping worker, fetched when a picture is first saved or replayed: gzipped ${(keeping / 1024).toFixed(1)} KiB`);
const sum = (files) => files.reduce((n, f) => n + gz(f), 0);
const makers = sum(['save-gif.js']);
const gifMaker = sum(['save-gif-worker.js', 'canvas-frames.js', 'canvas-frames.wasm']);
const videoMaker = sum(['save-video-worker.js', 'webm-muxer.js', 'canvas-video.js', 'canvas-video.wasm']);
console.log(`Save GIF, fetched when first used: gzipped ${((makers + gifMaker) / 1024).toFixed(1)} KiB; ` +
            `Save video: ${((makers + videoMaker) / 1024).toFixed(1)} KiB`);

// The share of a core the browser used over `seconds`. A process that ends meanwhile (Chromium ends helper
// processes as it likes) takes its time with it: only processes still there at the end count.
// `byKind` collects the shares by Chromium's kind of process (renderer, gpu-process, audio service...).
async function cpuShare(browser, seconds, byKind = null) {
  const before = cpuSeconds(browser.child.pid);
  const start = performance.now();
  await sleep(seconds * 1000);
  const elapsed = (performance.now() - start) / 1000;
  let used = 0;
  for (const [pid, total] of cpuSeconds(browser.child.pid)) {
    const share = (total - (before.get(pid) ?? 0)) / elapsed;
    used += share;
    if (byKind) {
      let kind = 'browser';
      try {
        const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
        kind = (/--utility-sub-type=[a-z]+\.mojom\.(\w+)/.exec(cmdline) || /--type=([\w-]+)/.exec(cmdline) || [0, kind])[1];
      } catch {
        // the process ended: counted as the browser's
      }
      byKind.set(kind, (byKind.get(kind) ?? 0) + share);
    }
  }
  return used;
}

const { server, url } = await serve(site);
const browser = await Browser.launch();
const percent = (x) => `${(100 * x).toFixed(1)} %`;
for (const program of ['tonecanvas', 'linecanvas']) {
  const p = await browser.open(`${url}?program=${program}`);
  await p.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  await sleep(1000);
  const idle = await cpuShare(browser, 5);
  await p.click(640, 400);
  await p.until("canvasTest.stats.state === 'running' && canvasTest.stats.pulled > 0 && canvasTest.stats.paintTimes.length > 0");
  const toHelp = await p.evaluate('canvasTest.stats.paintTimes[0] - canvasTest.stats.startedAt');
  await sleep(1500);
  const help = await cpuShare(browser, 10);
  const paintsBefore = await p.evaluate('canvasTest.stats.paints');
  await p.evaluate("void (window.keyAt = new Promise((r) => addEventListener('keydown', () => r(performance.now()), { once: true })))");
  await p.press(keys.space);
  await p.until(`canvasTest.stats.paints > ${paintsBefore}`);
  const toPicture = await p.evaluate(`(async () => canvasTest.stats.paintTimes[${paintsBefore}] - await keyAt)()`);
  await sleep(1000);
  const kinds = new Map();
  const painting = await cpuShare(browser, 10, kinds);
  let line = `${program}: start gesture to help screen painted ${toHelp.toFixed(1)} ms; SPACE to first picture ` +
             `painted ${toPicture.toFixed(1)} ms; Chromium CPU: overlay ${percent(idle)}, help screen ${percent(help)}, ` +
             `painting ${percent(painting)} (${[...kinds].filter(([, v]) => v >= 0.001).map(([k, v]) => `${k} ${percent(v)}`).join(', ')})`;
  if (program === 'linecanvas') {
    await p.press(keys.space);  // wait mode: a note, then the picture stays until a key
    await sleep(4000);
    line += `, wait mode ${percent(await cpuShare(browser, 10))}`;
  }
  console.log(line);
  await p.close();
}
await browser.close();
server.close();
