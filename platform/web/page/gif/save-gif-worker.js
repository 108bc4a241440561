// Makes a GIF of a run off the page's thread: the run and its frames come from the canvas-frames module (the
// offline renderer's own code), the encoding from gifenc. gifenc writes every frame at the top left, so each
// frame's place is put into its image descriptor afterwards.
import CanvasFrames from './canvas-frames.js';
import { GIFEncoder } from './gifenc.esm.js';

const PALETTE = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
  [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
  [255, 85, 255], [255, 255, 85], [255, 255, 255],
];
const kGraphicControlSize = 8;  // the extension before each image descriptor

async function make(request) {
  const encoder = GIFEncoder({ auto: false });
  const chunks = [];
  let frames = 0;
  let error = null;
  encoder.writeHeader();
  const module = await CanvasFrames({
    onGifFrame(left, top, width, height, transparent, centiseconds, indices) {
      const first = frames === 0;
      encoder.writeFrame(indices, width, height, {
        first, palette: first ? PALETTE : null, colorDepth: 4, repeat: 0, delay: centiseconds * 10,
        dispose: 1, transparent: transparent >= 0, transparentIndex: Math.max(transparent, 0),
      });
      const bytes = encoder.bytes();
      if (!first) {
        new DataView(bytes.buffer).setUint16(kGraphicControlSize + 1, left, true);
        new DataView(bytes.buffer).setUint16(kGraphicControlSize + 3, top, true);
      }
      chunks.push(bytes);
      encoder.reset();
      ++frames;
    },
    onRunStep(step, steps) {
      postMessage({ progress: { step, steps, frames } });
    },
    onGifError(message) {
      error = message;
    },
  });
  const steps = module.ccall('canvas_gif_frames', 'number',
                             ['number', 'number', 'string', 'number', 'string', 'number', 'number', 'number'],
                             [request.program === 'linecanvas' ? 1 : 0, request.ticks, request.keys,
                              request.steps, request.recipe, request.fps, request.scale, request.gifDelay]);
  if (steps < 0) throw new Error(error);
  encoder.finish();
  chunks.push(encoder.bytes());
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
