// SPDX-License-Identifier: GPL-2.0-or-later
// Links that carry a session: its recipe, deflated, in the address's #recipe=, read back with a cap on
// what it may unpack into.
// @ts-check

// A recipe, a file or a link's unpacked recipe may be at most this long: a short link must not unpack
// into more than the page can hold.
export const kMostBytes = 16 << 20;

// Deflate makes at most about a thousand times its input: fed a kilobyte at a time and read between
// pieces, a stream never holds more than the cap and one piece's output, however far its input inflates.
const kPiece = 1024;

/**
 * `bytes` through `stream`, refused ('too long') as soon as the output passes kMostBytes.
 * @param {Uint8Array<ArrayBuffer>} bytes @param {CompressionStream | DecompressionStream} stream
 */
async function transform(bytes, stream) {
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  // Each write waits until the reader has taken what the piece before it made.
  const feeding = (async () => {
    for (let at = 0; at < bytes.length; at += kPiece) await writer.write(bytes.subarray(at, at + kPiece));
    await writer.close();
  })();
  feeding.catch(() => {});
  const parts = [];
  let length = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > kMostBytes) throw new Error('too long');
      parts.push(value);
      // The stream answers within the same task: each megabyte gives the page a turn of its own.
      if (length >> 20 !== (length - value.length) >> 20) await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await feeding;
  } catch (error) {
    reader.cancel().catch(() => {});
    writer.abort().catch(() => {});
    throw error;
  }
  const out = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/**
 * The link that opens `recipe` on `linkProgram`'s page.
 * @param {string} linkProgram @param {string} recipe
 */
export async function linkTo(linkProgram, recipe) {
  const packed = await transform(new TextEncoder().encode(recipe), new CompressionStream('deflate-raw'));
  let text = '';
  for (let i = 0; i < packed.length; i += 8192) text += String.fromCharCode(...packed.subarray(i, i + 8192));
  const code = btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `${location.origin}${location.pathname}?program=${linkProgram}#recipe=${code}`;
}

/**
 * The recipe of the link the page was opened with: null without one; throws with what the page says of a
 * link it cannot read.
 * @returns {Promise<Uint8Array | null>}
 */
export async function readLink() {
  const damaged = 'The link is damaged: its recipe cannot be read.';
  const match = /^#recipe=([A-Za-z0-9_-]+)$/.exec(location.hash);
  if (!match) {
    if (location.hash.startsWith('#recipe=')) throw new Error(damaged);
    return null;
  }
  try {
    const text = atob(match[1].replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return await transform(bytes, new DecompressionStream('deflate-raw'));
  } catch (error) {
    throw new Error(error instanceof Error && error.message === 'too long' ? "The link's recipe is longer than this page reads."
                                                                          : damaged, { cause: error });
  }
}
