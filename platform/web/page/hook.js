// SPDX-License-Identifier: GPL-2.0-or-later
// The page's one global of its own, window.canvasTest: what the tests and the curious read. Counters and
// times are in ms of performance.now().
// @ts-check
import { program } from './params.js';

/**
 * @typedef {object} Stats
 * @property {string} program
 * @property {string} state loading | waiting | starting | running | ended | picture | replaying
 * @property {string} audio none | worklet | script-processor
 * @property {number} sampleRate
 * @property {boolean} resting
 * @property {number} rests
 * @property {number} pulled
 * @property {number} played
 * @property {number} underruns
 * @property {number} lateUnderruns
 * @property {number} recentPeak
 * @property {number} paints
 * @property {number} frames animation frames run for the picture, painted or not
 * @property {number} paintedPixels pixels put on the canvas
 * @property {number} paintedRows
 * @property {number | null} startedAt
 * @property {number[]} paintTimes
 * @property {number} scale
 * @property {object | null} settings
 * @property {{ shown: object[], outputLatency: number, baseLatency: number, addedLatency: number,
 *              clock?: string, stampLatency?: number }} sync pictures shown in step with their sound:
 *     { sequence, kept, heard, shown } in ms, the latest 2000; addedLatency (ms) is added to what the
 *     browser reports, for the tests
 * @property {object | null} [progress] a replay's { step, steps }
 * @property {object | null} [making] a GIF's or video's { step, seconds }
 * @property {object | null} [made]
 * @property {object | null} [exportDialog]
 * @property {string} [link]
 * @property {number} [sessionTicks]
 * @property {boolean} [catchingUp]
 */

/** @type {Stats} */
export const stats = {
  program, state: 'loading', audio: 'none', sampleRate: 0, resting: false, rests: 0,
  pulled: 0, played: 0, underruns: 0, lateUnderruns: 0, recentPeak: 0,
  paints: 0, frames: 0, paintedPixels: 0, paintedRows: 0, startedAt: null, paintTimes: [], scale: 0, settings: null,
  sync: { shown: [], outputLatency: 0, baseLatency: 0, addedLatency: 0 },
};

/**
 * @typedef {object} TestHook
 * @property {Stats} stats
 * @property {() => number[]} capture the first two seconds of sound, as pulled from the tone player
 * @property {ProgramName} program
 * @property {boolean} canMakeVideo
 */

/** @type {TestHook} */
export const hook = { stats, capture: () => [], program, canMakeVideo: false };
/** @type {any} */ (window).canvasTest = hook;

/** @typedef {import('./params.js').ProgramName} ProgramName */
