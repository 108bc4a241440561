// SPDX-License-Identifier: GPL-2.0-or-later
// @ts-check
// The gallery: many compositions of one program side by side, each the picture canvas-render PROGRAM
// --ticks T --steps N --png writes, made by the page's replay worker (keep-worker.js) in virtual time, several
// at once, and shown as they are ready. The address always reproduces what is shown: ?program=P&gallery
// with &from=T (consecutive clock readings), or &shuffle=S (readings drawn from S), and &steps=N; or
// &favourites for the tiles kept in this browser. Each tile links to its composition, held, on the page.

const kTicksPerDay = 1573040;  // the last clock reading; a day has one more
const kMoments = [100, 600, 3000, 20000];  // tonecanvas's steps a tile may show
const kFavouritesKey = 'canvas-gallery-favourites';
const kBatch = 12;

/** @typedef {{ program: string, ticks: number, steps: number }} Composition */

const $ = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
const params = new URLSearchParams(location.search);
const program = params.get('program') === 'linecanvas' ? 'linecanvas' : 'tonecanvas';

/** A whole number parameter in [min, max], or `fallback`. */
function whole(/** @type {string} */ name, /** @type {number} */ min, /** @type {number} */ max,
  /** @type {number} */ fallback) {
  const text = params.get(name);
  const value = text !== null && /^[0-9]{1,10}$/.test(text) ? Number(text) : NaN;
  return value >= min && value <= max ? value : fallback;
}

const steps = program === 'tonecanvas' ? whole('steps', 1, 1000000, 600) : 1;
const favouritesOnly = params.has('favourites');
const shuffle = whole('shuffle', 0, 4294967295, -1);
// With neither, the gallery starts at the clock's reading now, written into the address.
const now = new Date();
const readingNow = Math.floor(((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 18.2065);
const from = shuffle >= 0 ? -1 : whole('from', 0, kTicksPerDay, Math.min(readingNow, kTicksPerDay));

/** The address of this gallery with `changes` applied. */
function galleryAddress(/** @type {Record<string, string | null>} */ changes) {
  const next = new URLSearchParams({ program, gallery: '' });
  if (favouritesOnly) next.set('favourites', '');
  else if (shuffle >= 0) next.set('shuffle', String(shuffle));
  else next.set('from', String(from));
  if (program === 'tonecanvas') next.set('steps', String(steps));
  for (const [key, value] of Object.entries(changes)) {
    if (value === null) next.delete(key);
    else next.set(key, value);
  }
  return `?${next.toString().replace(/gallery=(&|$)/, 'gallery$1').replace(/(favourites)=(&|$)/, '$1$2')}`;
}
history.replaceState(null, '', galleryAddress({}));
// The site's files are kept for offline use from the first visit, whichever page it starts at.
if ('serviceWorker' in navigator && location.protocol !== 'file:')
  navigator.serviceWorker.register('sw.js').catch(() => say('This browser keeps no copy of the page for offline use.'));

// Clock readings drawn from a 32-bit seed (mulberry32): the same seed, the same readings.
function* shuffled(/** @type {number} */ seed) {
  let a = seed >>> 0;
  for (;;) {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    yield Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * (kTicksPerDay + 1));
  }
}

function* consecutive(/** @type {number} */ start) {
  for (let t = start; ; t = t === kTicksPerDay ? 0 : t + 1) yield t;
}

/** @returns {Composition[]} */
function favourites() {
  try {
    const kept = JSON.parse(localStorage.getItem(kFavouritesKey) || '[]');
    return Array.isArray(kept) ? kept.filter((c) => c && typeof c.ticks === 'number') : [];
  } catch {
    return [];
  }
}
const sameComposition = (/** @type {Composition} */ a, /** @type {Composition} */ b) =>
  a.program === b.program && a.ticks === b.ticks && a.steps === b.steps;

function setFavourite(/** @type {Composition} */ c, /** @type {boolean} */ on) {
  const kept = favourites().filter((f) => !sameComposition(f, c));
  if (on) kept.push(c);
  try {
    localStorage.setItem(kFavouritesKey, JSON.stringify(kept));
  } catch {
    say('This browser keeps no favourites here (its storage is off or full).');
  }
}

function say(/** @type {string} */ text) {
  $('status').textContent = text;
}

// --- Making the pictures ----------------------------------------------------------------------------------
// One replay worker answers one request at a time; the gallery keeps one per core.
class Maker {
  constructor() {
    this.worker = new Worker('keep-worker.js');
    /** @type {{ resolve: (m: any) => void, reject: (e: Error) => void } | null} */
    this.pending = null;
    this.busy = false;
    this.worker.onmessage = (e) => {
      if (e.data.progress || !this.pending) return;
      const { resolve, reject } = this.pending;
      this.pending = null;
      if (e.data.error) reject(new Error(e.data.error));
      else resolve(e.data);
    };
    this.worker.onerror = (e) => {
      e.preventDefault();
      const pending = this.pending;
      this.pending = null;
      pending?.reject(new Error('the picture maker could not run'));
    };
  }
  /** @returns {Promise<any>} */
  ask(/** @type {any} */ message, /** @type {Transferable[]} */ transfer = []) {
    return new Promise((resolve, reject) => {
      this.pending = { resolve, reject };
      this.worker.postMessage(message, transfer);
    });
  }
  /** The composition's picture as PNG bytes, its recipe inside, as canvas-render --png writes it. */
  async picture(/** @type {Composition} */ c) {
    const recipe = `${JSON.stringify({ format: 'canvas-recipe', version: 1, program: c.program, ticks: c.ticks })}\n` +
      `{"at":0,"key":"space"}\n{"steps":${c.steps}}\n`;
    const { held } = await this.ask({ replay: recipe, most: c.steps });
    const { png } = await this.ask({ png: held.pixels, recipe: held.recipe }, [held.pixels.buffer]);
    return png;
  }
}

const makers = Array.from({ length: Math.max(1, Math.min(navigator.hardwareConcurrency || 2, 8)) },
  () => new Maker());
/** @type {{ composition: Composition, image: HTMLImageElement }[]} */
const queue = [];
let made = 0;

async function work(/** @type {Maker} */ maker) {
  for (let job = queue.shift(); job; job = queue.shift()) {
    try {
      const png = await maker.picture(job.composition);
      job.image.src = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
      job.image.closest('li')?.classList.add('ready');
    } catch (error) {
      job.image.alt = `Not made: ${/** @type {Error} */ (error).message}`;
    }
    ++made;
    document.documentElement.dataset.tilesReady = String(made);
    if (queue.length === 0) fill();
  }
}
function startMakers() {
  for (const maker of makers) if (!maker.busy) {
    maker.busy = true;
    work(maker).finally(() => (maker.busy = false));
  }
}

// --- The grid ---------------------------------------------------------------------------------------------
const grid = $('grid');

function tile(/** @type {Composition} */ c) {
  const item = document.createElement('li');
  const link = document.createElement('a');
  link.href = `./?program=${c.program}&ticks=${c.ticks}` + `&steps=${c.steps}`;
  link.setAttribute('aria-label', `${c.program}, clock reading ${c.ticks}`);
  const image = document.createElement('img');
  image.width = 640;
  image.height = 480;
  image.alt = '';
  const caption = document.createElement('span');
  caption.textContent = String(c.ticks);
  link.append(image, caption);
  const star = document.createElement('button');
  star.type = 'button';
  star.className = 'star';
  const isFavourite = favourites().some((f) => sameComposition(f, c));
  star.setAttribute('aria-pressed', String(isFavourite));
  star.setAttribute('aria-label', `Keep clock reading ${c.ticks} in Favourites`);
  star.textContent = isFavourite ? '★' : '☆';
  star.addEventListener('click', () => {
    const on = star.getAttribute('aria-pressed') !== 'true';
    setFavourite(c, on);
    star.setAttribute('aria-pressed', String(on));
    star.textContent = on ? '★' : '☆';
    say(on ? `Clock reading ${c.ticks} is in Favourites.` : `Clock reading ${c.ticks} left Favourites.`);
    if (!on && favouritesOnly) item.remove();
  });
  item.append(link, star);
  grid.append(item);
  queue.push({ composition: c, image });
}

const readings = favouritesOnly ? null : shuffle >= 0 ? shuffled(shuffle) : consecutive(from);
function more() {
  if (!readings) return;
  for (let i = 0; i < kBatch; ++i) tile({ program, ticks: /** @type {number} */ (readings.next().value), steps });
  startMakers();
}

// More tiles while the end of the grid is on the screen or near it.
function fill() {
  if ($('more').getBoundingClientRect().top < innerHeight + 600) more();
}

if (favouritesOnly) {
  const kept = favourites();
  for (const c of kept) tile(c);
  startMakers();
  say(kept.length ? '' : 'No favourites yet: tap ☆ on a picture in the gallery to keep it here.');
} else {
  more();
  // More as the end of the grid comes near.
  new IntersectionObserver((entries) => {
    if (entries.some((e) => e.isIntersecting) && queue.length < kBatch) more();
  }, { rootMargin: '600px' }).observe($('more'));
}

// --- The controls -----------------------------------------------------------------------------------------
const programChoice = /** @type {HTMLSelectElement} */ ($('program'));
programChoice.value = program;
programChoice.addEventListener('change', () => {
  location.href = galleryAddress({ program: programChoice.value, steps: null, favourites: null });
});
const moment = /** @type {HTMLSelectElement} */ ($('moment'));
if (program === 'tonecanvas') {
  for (const n of new Set([...kMoments, steps].sort((a, b) => a - b))) moment.add(new Option(`after ${n} rectangles`, String(n)));
  moment.value = String(steps);
  moment.addEventListener('change', () => (location.href = galleryAddress({ steps: moment.value })));
} else {
  $('moment-label').hidden = true;
}
const fromField = /** @type {HTMLInputElement} */ ($('from'));
fromField.value = String(from >= 0 ? from : readingNow);
$('from-form').addEventListener('submit', (e) => {
  e.preventDefault();
  const value = Number(fromField.value);
  if (!Number.isInteger(value) || value < 0 || value > kTicksPerDay) {
    say(`A clock reading is a whole number from 0 to ${kTicksPerDay}.`);
    return;
  }
  location.href = galleryAddress({ from: String(value), shuffle: null, favourites: null });
});
$('shuffle').addEventListener('click', () => {
  const seed = crypto.getRandomValues(new Uint32Array(1))[0];
  location.href = galleryAddress({ shuffle: String(seed), from: null, favourites: null });
});
const favouritesLink = /** @type {HTMLAnchorElement} */ ($('favourites'));
favouritesLink.href = favouritesOnly ? galleryAddress({ favourites: null, from: String(readingNow) })
  : `?program=${program}&gallery&favourites`;
favouritesLink.textContent = favouritesOnly ? 'All compositions' : 'Favourites';
/** @type {HTMLAnchorElement} */ ($('player')).href = `./?program=${program}`;
document.title = `${program}: gallery`;
$('title').textContent = favouritesOnly ? `${program}: favourites` : `${program}: gallery`;
