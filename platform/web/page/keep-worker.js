// SPDX-License-Identifier: GPL-2.0-or-later
// The page's keeping worker: runs keep-core (keep_worker.cpp) off the page's thread and answers each
// request with one message, a replay also with its progress. The page ends the worker to cancel a replay.
//   { open: bytes }              -> { opened: { program, recipe, steps } } or { error }
//   { replay: recipe, most }     -> { progress: { step, steps } }..., then { held: { pixels, recipe, ticks, steps } } or { error }
//   { png: pixels, recipe }      -> { png: bytes } or { error }
'use strict';

const waiting = [];
let ready = false;

self.keepReply = (message) => {
  const transfer = [];
  if (message.held) transfer.push(message.held.pixels.buffer);
  if (message.png) transfer.push(message.png.buffer);
  self.postMessage(message, transfer);
};

// Copies `bytes` into the room the module makes for them (which may move the module's memory).
function put(bytes, room) {
  const at = room(bytes.length);
  Module.HEAPU8.set(bytes, at);
}

function handle(request) {
  if (request.open) {
    put(new Uint8Array(request.open), Module._keep_input);
    Module._keep_open();
  } else if (request.replay !== undefined) {
    put(new TextEncoder().encode(request.replay), Module._keep_input);
    Module._keep_replay(request.most);
  } else if (request.png) {
    put(new Uint8Array(request.png), Module._keep_input);
    put(new TextEncoder().encode(request.recipe), Module._keep_recipe_input);
    Module._keep_png();
  }
}

self.Module = {
  onRuntimeInitialized() {
    ready = true;
    for (const request of waiting.splice(0)) handle(request);
  },
  printErr: (text) => console.error(text),
};
self.onmessage = (e) => (ready ? handle(e.data) : waiting.push(e.data));
importScripts('keep-core.js');
