// SPDX-License-Identifier: GPL-2.0-or-later
// The page's audits: Lighthouse (desktop and mobile presets) on both programs' pages, and axe-core on the
// start overlay, the page with its on-screen keys and dialogs open, and the end of a run with Save GIF's dialog.
// Needs the packages of tests/web/package-lock.json (npm ci --prefix tests/web).
// node tests/web/audit.mjs [SITE_DIR]
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as chromeLauncher from 'chrome-launcher';
import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';
import { Browser, keys, serve } from './devtools.mjs';

const site = process.argv[2] || 'build-web/site';
const here = dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const kLeast = { performance: 0.95, accessibility: 1, 'best-practices': 1, seo: 1 };
// What python's or node's plain static server cannot give and a real host does: the test server sends no
// compression and no cache headers. These audits are not counted against the page.
const kServerAudits = new Set(['uses-text-compression', 'uses-long-cache-ttl']);

const { server, url } = await serve(site);
let failed = 0;
const fail = (message) => {
  ++failed;
  console.log(`FAIL ${message}`);
};

const chrome = await chromeLauncher.launch({
  chromePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
  chromeFlags: ['--headless=new', '--no-sandbox', '--disable-gpu'],
});
try {
  for (const program of ['tonecanvas', 'linecanvas']) {
    for (const preset of ['desktop', 'mobile']) {
      // Performance is timed on a shared machine: a run below the bar is repeated (up to three runs), and
      // the best run counts. The other categories do not depend on timing.
      let best = null;
      for (let run = 0; run < 3 && !(best && best.categories.performance.score >= kLeast.performance); ++run) {
        const result = await lighthouse(`${url}?program=${program}`,
                                        { port: chrome.port, output: 'json', logLevel: 'error',
                                          onlyCategories: Object.keys(kLeast) },
                                        preset === 'desktop' ? desktopConfig : undefined);
        if (best) console.log(`     run ${run + 1}: performance ${result.lhr.categories.performance.score}`);
        if (!best || result.lhr.categories.performance.score > best.categories.performance.score) best = result.lhr;
      }
      const { categories, audits } = best;
      const scores = Object.keys(kLeast).map((c) => `${c} ${categories[c].score}`).join(', ');
      console.log(`${program} ${preset}: ${scores}`);
      for (const [name, least] of Object.entries(kLeast)) {
        if (categories[name].score >= least) continue;
        const losing = categories[name].auditRefs
          .filter((ref) => ref.weight > 0 && audits[ref.id].score !== null && audits[ref.id].score < 1)
          .map((ref) => `${ref.id} ${audits[ref.id].score} ${audits[ref.id].displayValue || ''}`);
        fail(`${program} ${preset}: ${name} ${categories[name].score} < ${least}: ${losing.join('; ')}`);
      }
      if (categories.performance.score < 1) {
        const metrics = categories.performance.auditRefs.filter((ref) => ref.weight > 0 && audits[ref.id].score < 1)
          .map((ref) => `${ref.id} ${audits[ref.id].displayValue} (${audits[ref.id].score})`);
        console.log(`     performance lost on: ${metrics.join(', ')}`);
      }
      for (const id of kServerAudits)
        if (audits[id] && audits[id].score !== null && audits[id].score < 1)
          console.log(`     (test server: ${id} ${audits[id].score})`);
    }
  }
} finally {
  await chrome.kill();
}

// axe-core in the page, at each state a user meets.
const axeSource = readFileSync(join(here, 'node_modules/axe-core/axe.min.js'), 'utf8');
const browser = await Browser.launch();
async function axe(page, state) {
  await page.evaluate(`${axeSource}; void 0`);
  const violations = await page.evaluate(`axe.run(document).then((r) => r.violations.map((v) =>
    v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', ')))`);
  if (violations.length) fail(`axe, ${state}: ${violations.join('; ')}`);
  else console.log(`axe, ${state}: no violations`);
}
for (const program of ['tonecanvas', 'linecanvas']) {
  const page = await browser.open('about:blank');
  await page.setViewport(390, 844, { mobile: true, scale: 3 });
  await page.send('Page.navigate', { url: `${url}?program=${program}` });
  await page.until("window.canvasTest && canvasTest.stats.state === 'waiting'");
  await axe(page, `${program} start overlay, phone`);
  await page.click(195, 200);
  await page.until("canvasTest.stats.state === 'running' && canvasTest.stats.pulled > 0");
  await sleep(300);
  await axe(page, `${program} help screen with the on-screen keys`);
  for (const dialog of ['keys', 'settings']) {
    await page.evaluate(`document.getElementById('${dialog}-open').click()`);
    await axe(page, `${program} ${dialog} dialog`);
    await page.evaluate(`document.getElementById('${dialog}-dialog').close()`);
  }
  // SPACE leaves the help screen; the program's end key then ends the run (pressed again while the run
  // goes on: a loaded machine may take a while to get there).
  await page.press(keys.space);
  for (let tries = 0; tries < 10 && (await page.evaluate('canvasTest.stats.state')) !== 'ended'; ++tries) {
    await sleep(500);
    if ((await page.evaluate('canvasTest.stats.state')) === 'running')
      await page.press(program === 'tonecanvas' ? keys.space : keys.escape);
  }
  await page.until("canvasTest.stats.state === 'ended'", 10000);
  await axe(page, `${program} ended`);
  // Save GIF's dialog, once it knows how long the session is.
  await page.evaluate("document.getElementById('keep-save-gif').click()");
  await page.until("document.getElementById('export-dialog').open && canvasTest.stats.exportDialog", 20000);
  await axe(page, `${program} Save GIF dialog`);
  await page.evaluate("document.getElementById('export-dialog').close()");
  if (page.errors.length) fail(`${program}: page errors: ${page.errors.join('; ')}`);
  await page.close();
}
// The gallery, on a phone and on a desktop, with its tiles made.
for (const [width, height, mobile] of [[390, 844, true], [1920, 1080, false]]) {
  const page = await browser.open('about:blank');
  await page.setViewport(width, height, { mobile, scale: mobile ? 3 : 1 });
  await page.send('Page.navigate', { url: `${url}?program=tonecanvas&gallery&from=786520` });
  await page.until('document.documentElement.dataset.tilesReady >= 12', 20000);
  await axe(page, `gallery, ${width}x${height}`);
  if (page.errors.length) fail(`gallery: page errors: ${page.errors.join('; ')}`);
  await page.close();
}
await browser.close();
server.close();
console.log(failed ? `${failed} audits failed` : 'all audits passed');
process.exit(failed ? 1 : 0);
