// Pictures read back for the browser tests: PNG files as the programs write them, and the page's canvas.
import { readFileSync } from 'node:fs';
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
