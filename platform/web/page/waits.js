// SPDX-License-Identifier: GPL-2.0-or-later
// The waits the program's module sleeps in, and what wakes it: a sound pull, a key, the keeping's requests.
// @ts-check

/** @type {(() => void) | null} */
let wakeUp = null;
let wakePending = false;
let sleepTimer = 0;

/** @param {number} ms until then, or (negative) until woken */
export function sleep(ms) {
  return new Promise((resolve) => {
    if (wakePending) {
      wakePending = false;
      resolve(undefined);
      return;
    }
    wakeUp = () => {
      clearTimeout(sleepTimer);
      wakeUp = null;
      resolve(undefined);
    };
    if (ms >= 0) sleepTimer = setTimeout(wakeUp, Math.ceil(ms));
  });
}

// Never resumes the module from inside the caller: the wake runs once the current callback has returned.
export function wake() {
  if (wakeUp) {
    const w = wakeUp;
    queueMicrotask(w);
  } else {
    wakePending = true;
  }
}

// A turn of the event loop for the browser's own work (painting, keys, sound), as short as it can be.
const handOverChannel = new MessageChannel();
/** @type {((value: void) => void) | null} */
let handedOver = null;
handOverChannel.port1.onmessage = () => {
  const h = handedOver;
  handedOver = null;
  if (h) h();
};
/** @returns {Promise<void>} */
export function handOver() {
  return new Promise((resolve) => {
    handedOver = resolve;
    handOverChannel.port2.postMessage(0);
  });
}
