// SPDX-License-Identifier: GPL-2.0-or-later
// Makes a WebM of a run off the page's thread: the run, its frames and its sound come from the canvas-video
// module (the offline renderer's own code), the encoding from WebCodecs (VP9, or VP8 where VP9 is missing,
// and Opus), the file from webm-muxer. The run waits while an encoder has more than a few frames queued.
import CanvasVideo from './canvas-video.js';
import { ArrayBufferTarget, Muxer } from './webm-muxer.js';

const PALETTE = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
  [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
  [255, 85, 255], [255, 255, 85], [255, 255, 255],
];
const kSampleRate = 48000;
const kMostQueued = 4;

async function pictureCodec(width, height, fps) {
  for (const [codec, muxed] of [['vp09.00.10.08', 'V_VP9'], ['vp8', 'V_VP8']]) {
    const config = { codec, width, height, framerate: fps, bitrate: 4000000, latencyMode: 'realtime' };
    if ((await VideoEncoder.isConfigSupported(config)).supported) return { config, muxed };
  }
  throw new Error('this browser encodes neither VP9 nor VP8');
}

// Resolves once the encoder's queue is short again.
function drained(encoder) {
  if (encoder.encodeQueueSize <= kMostQueued) return null;
  return new Promise((resolve) => {
    const check = () => {
      if (encoder.encodeQueueSize > kMostQueued) return;
      encoder.removeEventListener('dequeue', check);
      resolve();
    };
    encoder.addEventListener('dequeue', check);
  });
}

onmessage = async ({ data: request }) => {
  try {
    const scale = request.scale;
    const width = 640 * scale;
    const height = 480 * scale;
    const fps = request.fps;
    const picture = await pictureCodec(width, height, fps);
    const sound = { codec: 'opus', sampleRate: kSampleRate, numberOfChannels: 1, bitrate: 128000 };
    if (!(await AudioEncoder.isConfigSupported(sound)).supported) throw new Error('this browser encodes no Opus');
    const target = new ArrayBufferTarget();
    const muxer = new Muxer({
      target,
      video: { codec: picture.muxed, width, height, frameRate: fps },
      audio: { codec: 'A_OPUS', numberOfChannels: 1, sampleRate: kSampleRate },
      firstTimestampBehavior: 'offset',
    });
    let failure = null;
    const fail = (error) => { failure = failure || error; };
    const videoEncoder = new VideoEncoder({ output: (chunk, meta) => muxer.addVideoChunk(chunk, meta), error: fail });
    videoEncoder.configure(picture.config);
    const audioEncoder = new AudioEncoder({ output: (chunk, meta) => muxer.addAudioChunk(chunk, meta), error: fail });
    audioEncoder.configure(sound);

    const rgba = new Uint8Array(width * height * 4);
    const rows = new Uint32Array(rgba.buffer);
    const colours = new Uint32Array(PALETTE.map(([r, g, b]) => new Uint32Array(new Uint8Array([r, g, b, 255]).buffer)[0]));
    let frames = 0;
    let samples = 0;
    let error = null;
    const module = await CanvasVideo({
      async onVideoFrame(pixels) {
        for (let y = 0; y < 480; ++y) {
          let at = y * scale * width;
          for (let x = 0; x < 640; ++x) rows.fill(colours[pixels[y * 640 + x]], at, (at += scale));
          for (let k = 1; k < scale; ++k) rows.copyWithin((y * scale + k) * width, y * scale * width, (y * scale + 1) * width);
        }
        const frame = new VideoFrame(rgba, {
          format: 'RGBX', codedWidth: width, codedHeight: height,
          timestamp: Math.round((frames * 1e6) / fps), duration: Math.round(1e6 / fps),
        });
        videoEncoder.encode(frame, { keyFrame: frames % (2 * fps) === 0 });
        frame.close();
        ++frames;
        await drained(videoEncoder);
        if (failure) throw failure;
      },
      async onVideoSamples(chunk) {
        const data = new AudioData({
          format: 'f32', sampleRate: kSampleRate, numberOfFrames: chunk.length, numberOfChannels: 1,
          timestamp: Math.round((samples * 1e6) / kSampleRate), data: new Float32Array(chunk),
        });
        samples += chunk.length;
        audioEncoder.encode(data);
        data.close();
        await drained(audioEncoder);
      },
      onRunStep(step, steps, seconds) {
        postMessage({ progress: { step, steps, seconds, frames } });
      },
      onVideoError(message) {
        error = message;
      },
    });
    const steps = await module.ccall('canvas_video_frames', 'number',
                                     ['number', 'number', 'string', 'number', 'string', 'number', 'number'],
                                     [request.program === 'linecanvas' ? 1 : 0, request.ticks, request.keys,
                                      request.steps, request.recipe, fps, request.fromSeconds], { async: true });
    if (steps < 0) throw new Error(error || 'the run failed');
    await videoEncoder.flush();
    await audioEncoder.flush();
    if (failure) throw failure;
    muxer.finalize();
    postMessage({ video: new Blob([target.buffer], { type: 'video/webm' }), frames, steps,
                  codec: picture.config.codec });
  } catch (error) {
    postMessage({ error: String(error && error.message ? error.message : error) });
  }
};
