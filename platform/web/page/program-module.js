// SPDX-License-Identifier: GPL-2.0-or-later
// The object the program's module (PROGRAM.js, emscripten's generated classic script) runs in: that script
// takes it from the global `Module`, the one global it needs, and adds its exports and memory to it; the
// module's C++ calls back into the page through Module.host (host.js) and Module.keep (keep.js).
// @ts-check

/**
 * The page's side of the web backend, as the module calls it.
 * @typedef {object} Host
 * @property {(ms: number) => Promise<void>} sleep until `ms` have passed (none: until woken) or a wake
 * @property {() => void} wake
 * @property {() => Promise<void>} handOver a turn of the event loop
 * @property {() => void} requestPaint
 * @property {(ms: number) => void} requestPaintLater
 * @property {(shown: number) => void} showScreen
 * @property {(framesPerPull: number) => number} startSound returns the sample rate
 * @property {() => void} stopSound
 * @property {() => void} restSound
 * @property {() => void} resumeSound
 * @property {() => number} soundRate
 * @property {() => number} soundHeard 1 when the played sound is heard (a worklet plays it)
 * @property {(frame: number) => number} heardAt the performance.now() time a source frame is heard
 * @property {(sequence: number, kept: number, heard: number) => void} shownKept
 * @property {(ended: number) => Promise<void>} waitForStart
 * @property {(status: number) => void} programEnded
 * @property {(ticks: number, steps: number, from: string) => void} pictureHeld
 * @property {(name: string) => number} option
 */

/**
 * The page's keeping, as the module calls it.
 * @typedef {object} KeepCalls
 * @property {(ticks: number) => void} sessionStarted
 * @property {() => string | null} continuation the recipe the run about to start carries on from
 * @property {() => void} continuationTaken
 * @property {(step: number, steps: number) => void} catchingUp
 * @property {(pixels: Uint8Array, recipe: string, isEnd: boolean) => void} taken
 */

/**
 * @typedef {object} ProgramModule
 * @property {Host} host
 * @property {KeepCalls} keep
 * @property {(text: string) => void} print
 * @property {(text: string) => void} printErr
 * @property {() => void} [onRuntimeInitialized]
 * @property {boolean} [runtimeReady]
 * @property {boolean} [calledRun]
 * @property {Uint8Array} HEAPU8
 * @property {Float32Array} HEAPF32
 * @property {() => number} _web_paint the frame's RGBA pixels, or 0
 * @property {() => number} _web_painted_rows top << 16 | bottom of what changed
 * @property {() => number} _web_painted_columns left << 16 | right of what changed
 * @property {(frames: number) => number} _web_pull `frames` samples, or 0
 * @property {() => number} _web_pulled_frame the source frame of the first sample pulled
 * @property {(voice: number, volume: number) => void} _web_set_sound
 * @property {(calm: number) => void} _web_set_calm
 * @property {(inStep: number) => void} _web_set_in_step
 * @property {() => number} [_web_waiting_for_key]
 * @property {() => number} [_web_status] the run's status, a C string
 * @property {() => void} _web_keep_stop
 * @property {() => number} [_web_keep_take]
 */

/** Filled in by host.js and keep.js, then by the program's module as it loads. */
export const Module = /** @type {ProgramModule} */ (/** @type {unknown} */ ({
  print: (/** @type {string} */ text) => console.log(text),
  printErr: (/** @type {string} */ text) => console.error(text),
}));
/** @type {any} */ (window).Module = Module;
