// SPDX-License-Identifier: GPL-2.0-or-later
// The page's parameters: ?program=, ?ticks= and ?steps=, checked once, with what was wrong with them.
// @ts-check

/** @typedef {'tonecanvas' | 'linecanvas'} ProgramName */

// The most steps (tonecanvas) or pictures (linecanvas) a replay runs: the latest step a recipe holds
// (recipes::kLatestStep), so that every session the page records replays. A replay paints only its last
// picture, so it costs the random numbers, not the pixels (tonecanvas about 10 million steps a second).
const kLatestStep = 2 ** 30;
export const kMostSteps = { tonecanvas: kLatestStep, linecanvas: kLatestStep };
const kMostTicks = 1573040;

/** @param {string} name */
export const unit = (name) => (name === 'tonecanvas' ? 'steps' : 'pictures');

const params = new URLSearchParams(location.search);
/** What the page says of parameters it could not take. */
export const problems = /** @type {string[]} */ ([]);
/** @param {string} value */
const shown = (value) => (value.length > 24 ? `${value.slice(0, 24)}…` : value);
const asked = params.get('program') ?? 'tonecanvas';
/** @type {ProgramName} */
export const program = asked === 'tonecanvas' || asked === 'linecanvas' ? asked : 'tonecanvas';
if (asked !== program)
  problems.push(`?program=${shown(asked)} is not a program here (tonecanvas or linecanvas): showing tonecanvas.`);

/**
 * A whole number from `min` to `max`, or -1 (after a message when the parameter is there but wrong).
 * @param {string} name @param {number} min @param {number} max @param {string} what
 */
function whole(name, min, max, what) {
  const value = params.get(name);
  if (value === null) return -1;
  const number = /^[0-9]{1,10}$/.test(value) ? Number(value) : NaN;
  if (number >= min && number <= max) return number;
  problems.push(`?${name}=${shown(value)} is out of range: ${what} is a whole number from ${min} to ${max}; ` +
                'the page starts normally.');
  return -1;
}
/** @type {Record<string, number>} */
export const options = {
  ticks: whole('ticks', 0, kMostTicks, 'the clock reading'),
  steps: whole('steps', 1, kMostSteps[program], `${program}'s ${program === 'tonecanvas' ? 'step' : 'picture'}`),
};
if (options.ticks < 0 && params.has('ticks')) options.steps = -1;

/**
 * A whole-number query parameter in its range, or -1.
 * @param {string} name
 */
export const option = (name) => options[name] ?? -1;
