// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures read back for the browser tests: PNG files as the programs write them, the page's canvas, and
// GIFs compared frame for frame, videos checked against canvas-render's sound and picture.
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

// An 8-bit indexed, non-interlaced PNG: its colour indices and its text chunks.
export function readPng(file) {
  const data = readFileSync(file);
  let offset = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  const texts = {};
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0) throw new Error(`${file}: not 8-bit indexed`);
    } else if (type === 'IDAT') {
      idat.push(body);
    } else if (type === 'tEXt' || type === 'zTXt') {
      const end = body.indexOf(0);
      const text = type === 'tEXt' ? body.subarray(end + 1) : inflateSync(body.subarray(end + 2));
      texts[body.toString('latin1', 0, end)] = text.toString('latin1');
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const out = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; ++x) {
      const v = raw[y * (width + 1) + 1 + x];
      const a = x > 0 ? out[y * width + x - 1] : 0;
      const b = y > 0 ? out[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? out[(y - 1) * width + x - 1] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * width + x] = (v + predicted) & 255;
    }
  }
  return { pixels: out, texts };
}

// The canvas read back as colour indices (-1 for a colour outside the palette), base64 of bytes.
const kReadCanvas = `(() => {
  const palette = [[0,0,0],[0,0,170],[0,170,0],[0,170,170],[170,0,0],[170,0,170],[170,85,0],[170,170,170],
    [85,85,85],[85,85,255],[85,255,85],[85,255,255],[255,85,85],[255,85,255],[255,255,85],[255,255,255]];
  const lookup = new Map(palette.map((c, i) => [(c[0] << 16) | (c[1] << 8) | c[2], i]));
  const d = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
  const out = new Uint8Array(640 * 480);
  for (let i = 0; i < out.length; ++i) {
    const v = lookup.get((d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2]);
    out[i] = v === undefined ? 255 : v;
  }
  let s = '';
  for (let i = 0; i < out.length; i += 8192) s += String.fromCharCode(...out.subarray(i, i + 8192));
  return btoa(s);
})()`;

export async function readCanvas(page) {
  return new Uint8Array(Buffer.from(await page.evaluate(kReadCanvas), 'base64'));
}

// A GIF's frames as stored: place, size, time, transparent colour.
function gifFrames(gif) {
  const out = [];
  let pos = 13 + 3 * (2 << (gif[10] & 7));
  let control = null;
  const skip = (at) => {
    while (gif[at]) at += 1 + gif[at];
    return at + 1;
  };
  while (gif[pos] !== 0x3b) {
    if (gif[pos] === 0x21) {
      if (gif[pos + 1] === 0xf9)
        control = { delay: gif[pos + 4] | (gif[pos + 5] << 8), transparent: gif[pos + 3] & 1 ? gif[pos + 6] : -1 };
      pos = skip(pos + 2);
    } else if (gif[pos] === 0x2c) {
      const word = (at) => gif[at] | (gif[at + 1] << 8);
      out.push({ ...control, rect: [word(pos + 1), word(pos + 3), word(pos + 5), word(pos + 7)] });
      pos = skip(pos + 11);
    } else {
      throw new Error(`unknown block ${gif[pos]} at ${pos}`);
    }
  }
  return out;
}

// The page's GIF against canvas-render's: the page writes it with canvas-render's own GIF writer and giflib,
// so the files must be the same bytes. Where they are not, says at which byte, and whether the frames' places,
// times and transparent colours already differ there.
export function expectSameGif(pagePath, desktopPath) {
  const page = readFileSync(pagePath);
  const desktop = readFileSync(desktopPath);
  if (!page.equals(desktop)) {
    let at = 0;
    while (at < page.length && at < desktop.length && page[at] === desktop[at]) ++at;
    const framesDiffer = JSON.stringify(gifFrames(page)) !== JSON.stringify(gifFrames(desktop));
    throw new Error(`the page's GIF (${page.length} bytes) and canvas-render's (${desktop.length}) differ from ` +
                    `byte ${at}${framesDiffer ? '; their frames differ too' : ''}`);
  }
  return { frames: gifFrames(page).length, bytes: page.length };
}

function rgb(path, ...options) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', path, ...options, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                      { maxBuffer: 1 << 30 });
}

// A WebM made at `fps` frames a second and `scale`: VP9 or VP8 with Opus, as long as canvas-render's WAV of
// the run to a frame, its last frame (brought back to 640x480) close to canvas-render's PNG of the run.
// Returns what was found.
export function expectVideo(video, wav, png, fps, scale) {
  const info = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json',
                                                   video]));
  const codecs = info.streams.map((s) => s.codec_name).sort().join('+');
  if (codecs !== 'opus+vp9' && codecs !== 'opus+vp8') throw new Error(`codecs ${codecs}`);
  const length = (statSync(wav).size - 44) / 96000;
  const seconds = Number(info.format.duration);
  if (Math.abs(seconds - length) > 1 / fps) throw new Error(`${seconds} s long, the sound ${length} s`);
  const shrink = scale > 1 ? ['-vf', 'scale=640:480:flags=area'] : [];
  const last = rgb(video, ...shrink, '-update', '1', '-frames:v', '100000').subarray(-640 * 480 * 3);
  const want = rgb(png);
  let error = 0;
  for (let i = 0; i < want.length; ++i) error += Math.abs(want[i] - last[i]);
  const mean = error / want.length;
  if (!(mean < 6)) throw new Error(`the last frame is off the picture by ${mean.toFixed(2)} on average`);
  return `${codecs}, ${seconds} s for ${length.toFixed(3)} s of sound, last frame off by ${mean.toFixed(2)}`;
}
