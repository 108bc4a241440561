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

onmessage = async ({ data: request }) => {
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
      if (++frames % 50 === 0) postMessage({ progress: frames });
    },
    onGifError(message) {
      error = message;
    },
  });
  const steps = module.ccall('canvas_gif_frames', 'number',
                             ['number', 'number', 'string', 'number', 'string', 'number', 'number', 'number'],
                             [request.program === 'linecanvas' ? 1 : 0, request.ticks, request.keys,
                              request.steps, request.recipe, request.fps, request.scale, request.gifDelay]);
  if (steps < 0) {
    postMessage({ error });
    return;
  }
  encoder.finish();
  chunks.push(encoder.bytes());
  const gif = new Blob(chunks, { type: 'image/gif' });
  postMessage({ gif, frames, steps });
};
