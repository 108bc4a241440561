// SPDX-License-Identifier: GPL-2.0-or-later
// Makes a GIF of a run off the page's thread with the canvas-frames module: the offline renderer's own run
// and its own GIF writer (giflib, compiled in), so the file has the very bytes canvas-render --gif writes.
import CanvasFrames from './canvas-frames.js';

async function make(request) {
  const chunks = [];
  let frames = 0;
  let error = null;
  const module = await CanvasFrames({
    onGifBytes(bytes) {
      chunks.push(bytes.slice());  // a copy: the view is of the module's memory
    },
    onGifFrames(written) {
      frames = written;
    },
    onRunStep(step, steps, seconds) {
      postMessage({ progress: { step, steps, seconds, frames } });
    },
    onGifError(message) {
      error = message;
    },
  });
  const steps = module.ccall('canvas_gif_frames', 'number',
                             ['number', 'number', 'string', 'number', 'string', 'number', 'number', 'number',
                              'number'],
                             [request.program === 'linecanvas' ? 1 : 0, request.ticks, request.keys,
                              request.steps, request.recipe, request.fps, request.scale, request.gifDelay,
                              request.fromSeconds]);
  if (steps < 0) throw new Error(error);
  return { gif: new Blob(chunks, { type: 'image/gif' }), frames, steps };
}

// A failure (a bad run, the module failing to load, memory running out) comes back as its message.
onmessage = async ({ data: request }) => {
  try {
    postMessage(await make(request));
  } catch (error) {
    postMessage({ error: String(error && error.message ? error.message : error) });
  }
};
