// SPDX-License-Identifier: GPL-2.0-or-later
// "Save GIF" and "Save video": a run of either program made in virtual time off the page's thread with the
// offline renderer's own code, faster than real time. makeGif(run) resolves to the GIF as a Blob, every
// frame exact; makeVideo(run) to a WebM (VP9 or VP8, and Opus) where the browser has WebCodecs
// (canMakeVideo). saveGif / saveVideo(run, name) download them. A run: { program, ticks,
// keys ("KEY@N,..." as canvas-render's --keys), steps } or { recipe (a session's recipe text, as the live
// programs record it), steps (optional: where to stop instead of the session's end) }, and fps (default 10
// for a GIF, 30 for a video), scale (default 2), gifDelay (linecanvas's GIF, hundredths, default 100),
// fromSeconds (default 0: only the run's last stretch from then on, each frame as the whole run has it).
// Options: onProgress({ step, steps, seconds, frames }) as the run goes on (seconds: how far into the
// session), signal (an AbortSignal) to cancel.
// The live page's Save GIF and Save video (keep.js) import this module the first time they are pressed, and
// hand it the session's recipe; make-gif.html takes any run.
// @ts-check
import { download } from './download.js';

/**
 * @typedef {{ program?: string, ticks?: number, keys?: string, steps?: number, recipe?: string, fps?: number,
 *             scale?: number, gifDelay?: number, fromSeconds?: number }} Run
 * @typedef {{ onProgress?: ((progress: { step: number, steps: number, seconds: number, frames: number }) => void) | null,
 *             signal?: AbortSignal | null }} MakeOptions
 */

const kDefaults = { program: 'tonecanvas', ticks: 0, keys: 'space@0', scale: 2, gifDelay: 100, recipe: '',
  fromSeconds: 0 };

/** @param {Run} run */
function withSteps(run) {
  return { ...run, steps: run.steps || (run.recipe ? 0 : 1) };
}

/**
 * @param {string} script @param {Run} request @param {string} result what the worker's answer holds
 * @param {MakeOptions} [options] @returns {Promise<Blob>}
 */
function inWorker(script, request, result, { onProgress = null, signal = null } = {}) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL(script, import.meta.url), { type: 'module' });
    const stop = () => {
      worker.terminate();
      reject(new DOMException('Cancelled', 'AbortError'));
    };
    if (signal) {
      if (signal.aborted) return stop();
      signal.addEventListener('abort', stop, { once: true });
    }
    worker.onmessage = ({ data }) => {
      if (data.progress !== undefined) {
        if (onProgress) onProgress(data.progress);
        return;
      }
      worker.terminate();
      if (signal) signal.removeEventListener('abort', stop);
      if (data.error !== undefined) reject(new Error(data.error || 'nothing was made'));
      else resolve(data[result]);
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || 'the worker failed to start'));
    };
    worker.postMessage(request);
  });
}

/** @param {Run} run @param {MakeOptions} [options] */
export function makeGif(run, options) {
  return inWorker('save-gif-worker.js', withSteps({ ...kDefaults, fps: 10, ...run }), 'gif', options);
}

export const canMakeVideo = typeof VideoEncoder === 'function' && typeof AudioEncoder === 'function';

/** @param {Run} run @param {MakeOptions} [options] */
export function makeVideo(run, options) {
  if (!canMakeVideo) return Promise.reject(new Error('this browser has no WebCodecs'));
  return inWorker('save-video-worker.js', withSteps({ ...kDefaults, fps: 30, ...run }), 'video', options);
}

/** @param {Run} run @param {string} name @param {MakeOptions} [options] */
export async function saveGif(run, name, options) {
  return download(await makeGif(run, options), name);
}

/** @param {Run} run @param {string} name @param {MakeOptions} [options] */
export async function saveVideo(run, name, options) {
  return download(await makeVideo(run, options), name);
}
