// SPDX-License-Identifier: GPL-2.0-or-later
// The sound device: the module's samples pulled into an AudioWorklet (or a ScriptProcessor, or silently at
// the real pace when there is no device), and when each sample is heard.
// @ts-check
import { hook, stats } from './hook.js';
import { Module } from './program-module.js';
import { wake } from './waits.js';

/** @type {AudioContext | null} */
let audio = null;  // once a gesture allowed one
/** @type {AudioWorkletNode | ScriptProcessorNode | null} */
let feed = null;   // the ScriptProcessorNode when there is no worklet
let sounding = false;
let resting = false;  // the program's side has only silence to come: nothing is pulled
let rest = 0;         // counts the rests, so that a late drained report is not taken for a new one
let timer = 0;        // the silent pace when there is no sound device
let timerFrames = 0;
// The first two seconds of sound, as pulled from the tone player.
/** @type {{ samples: Float32Array, length: number } | null} */
let capture = null;
hook.capture = () => (capture ? Array.from(capture.samples.subarray(0, capture.length)) : []);

// --- When a sample is heard ------------------------------------------------------------------------------
// The device says at which audio-clock time it began to play each chunk (the source frame of its first
// sample); the browser says which audio-clock time is being heard now. So a source frame is heard at
// anchor time + (frame - anchor frame) / rate on the audio clock, mapped to performance.now() through
// getOutputTimestamp() (which includes the output latency), or else through currentTime plus the
// reported base and output latency. A frame of a chunk sent after a gap in the source (the flow rested)
// is not known until the device has played that chunk.
let pulledFrame = 0;
/** @typedef {{ contextTime: number, performanceTime: number }} Stamp */
/** @type {{ frame: number, time: number, unknownFrom: number, nextFrame: number, stamp: Stamp | null, stampedAt: number }} */
const heard = { frame: -1, time: 0, unknownFrom: Infinity, nextFrame: 0, stamp: null, stampedAt: -Infinity };
/** @param {number} frame @param {number} length */
function chunkSent(frame, length) {
  if (frame !== heard.nextFrame) heard.unknownFrom = Math.min(heard.unknownFrom, frame);
  heard.nextFrame = frame + length;
}
/** @param {number} frame @param {number} time */
function chunkPlayed(frame, time) {
  heard.frame = frame;
  heard.time = time;
  if (frame >= heard.unknownFrom) heard.unknownFrom = Infinity;
}
function heardReset() {
  heard.frame = -1;
  heard.unknownFrom = Infinity;
  heard.nextFrame = 0;
}
// The performance.now() time at which audio-clock time `time` is heard.
/** @param {AudioContext} audio @param {number} time */
function heardTime(audio, time) {
  const now = performance.now();
  // Asking the audio side for its timestamp has a cost: every 50 ms will do (an audio clock running 4 %
  // slow drifts 2 ms from it in that time).
  if (now - heard.stampedAt > 50) {
    heard.stampedAt = now;
    const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    heard.stamp = stamp && (stamp.performanceTime ?? 0) > 0 ? /** @type {Stamp} */ (stamp) : null;
    stats.sync.clock = heard.stamp ? 'output timestamp' : 'current time and latency';
    // How far the output timestamp trails the audio clock: the latency it includes.
    if (heard.stamp) stats.sync.stampLatency = audio.currentTime - heard.stamp.contextTime - (now - heard.stamp.performanceTime) / 1000;
    stats.sync.outputLatency = audio.outputLatency || 0;
    stats.sync.baseLatency = audio.baseLatency || 0;
  }
  const added = stats.sync.addedLatency;
  if (heard.stamp) return heard.stamp.performanceTime + (time - heard.stamp.contextTime) * 1000 + added;
  return now + (time - audio.currentTime + (audio.baseLatency || 0) + (audio.outputLatency || 0)) * 1000 + added;
}
/** @param {number} frame */
export function heardAt(frame) {
  if (!audio || heard.frame < 0 || frame >= heard.unknownFrom || !stats.sampleRate) return Infinity;
  return heardTime(audio, heard.time + (frame - heard.frame) / stats.sampleRate);
}
// The rate the device plays at, without starting it.
export function soundRate() {
  return audio ? audio.sampleRate : 48000;
}
export function soundHeard() {
  return audio && feed instanceof AudioWorkletNode && audio.state !== 'closed' ? 1 : 0;
}
/** @param {number} sequence @param {number} kept @param {number} heardMs */
export function shownKept(sequence, kept, heardMs) {
  const shown = stats.sync.shown;
  if (shown.length >= 2000) shown.splice(0, 1000);
  shown.push({ sequence, kept, heard: heardMs, shown: performance.now() });
}

// Gives the module's next `frames` samples, or null when it has no sound playing.
const recentPeaks = new Float32Array(12);  // the loudest sample of each of the latest pulls (about 0.5 s)
let recentPeakIndex = 0;
/** @param {number} frames */
function pull(frames) {
  const pointer = Module._web_pull(frames);
  if (!pointer) return null;
  pulledFrame = Module._web_pulled_frame();
  const samples = Module.HEAPF32.subarray(pointer >> 2, (pointer >> 2) + frames);
  stats.pulled += frames;
  let peak = 0;
  for (let i = 0; i < frames; ++i) peak = Math.max(peak, Math.abs(samples[i]));
  recentPeaks[recentPeakIndex] = peak;
  recentPeakIndex = (recentPeakIndex + 1) % recentPeaks.length;
  stats.recentPeak = Math.max(...recentPeaks);
  if (capture && capture.length < capture.samples.length) {
    const n = Math.min(frames, capture.samples.length - capture.length);
    capture.samples.set(samples.subarray(0, n), capture.length);
    capture.length += n;
  }
  wake();
  return samples;
}

/** Whether a sound device has been opened: once, at the first start's gesture. */
export const soundOpened = () => audio !== null;

// Called from the start's gesture.
export async function openAudio() {
  /** @type {AudioContext} */
  let context;
  try {
    context = new AudioContext({ latencyHint: 'interactive' });
  } catch {
    audio = null;
    return;
  }
  audio = context;
  const resumed = context.resume();
  try {
    await context.audioWorklet.addModule('sound-worklet.js');
    const worklet = new AudioWorkletNode(context, 'canvas-feed', { numberOfInputs: 0, outputChannelCount: [1] });
    feed = worklet;
    worklet.port.onmessage = (e) => {
      const m = e.data;
      if (m.began !== undefined) chunkPlayed(m.began, m.at);
      if (m.need) {
        const samples = sounding ? pull(m.need) : null;
        if (samples) {
          const copy = samples.slice();
          chunkSent(pulledFrame, copy.length);
          worklet.port.postMessage({ samples: copy, frame: pulledFrame }, [copy.buffer]);
        }
      } else if (m.drained) {
        if (resting && m.drained === rest) context.suspend();
      } else if (m.played !== undefined) {
        stats.played = m.played;
        stats.underruns = m.underruns;
        stats.lateUnderruns = m.lateUnderruns;
      }
    };
    stats.audio = 'worklet';
  } catch {
    // No worklet (an older browser, or no secure context): the main thread fills the buffers itself.
    const processor = context.createScriptProcessor(1024, 0, 1);
    feed = processor;
    processor.onaudioprocess = (e) => {
      const out = e.outputBuffer.getChannelData(0);
      const samples = sounding ? pull(out.length) : null;
      if (samples) out.set(samples);
      else out.fill(0);
      if (samples) stats.played += out.length;
      else if (resting) context.suspend();
    };
    stats.audio = 'script-processor';
  }
  feed.connect(context.destination);
  stats.sampleRate = context.sampleRate;
  await Promise.race([resumed, new Promise((r) => setTimeout(r, 500))]);
}

// No sound device: pull silently at the real pace, each chunk when its first frame is due.
function startTimer() {
  const rate = 48000;
  let origin = performance.now();
  let pulled = 0;
  const tick = () => {
    if (!sounding || resting) return;
    if (performance.now() - (origin + (pulled * 1000) / rate) > 250) {
      origin = performance.now();  // after a long stall start a new schedule
      pulled = 0;
    }
    pull(timerFrames);
    pulled += timerFrames;
    timer = setTimeout(tick, Math.max(0, origin + (pulled * 1000) / rate - performance.now()));
  };
  clearTimeout(timer);
  timer = setTimeout(tick, 0);
  return rate;
}

/** @param {number} framesPerPull @returns {number} the sample rate */
export function startSound(framesPerPull) {
  sounding = true;
  setResting(false);
  heardReset();
  capture = { samples: new Float32Array(2 * (audio ? audio.sampleRate : 48000)), length: 0 };
  timerFrames = framesPerPull;
  if (!audio) return startTimer();
  if (audio.state === 'suspended') audio.resume();
  if (feed instanceof AudioWorkletNode) feed.port.postMessage({ start: framesPerPull });
  return audio.sampleRate;
}

export function stopSound() {
  sounding = false;
  setResting(false);
  clearTimeout(timer);
  if (feed instanceof AudioWorkletNode) feed.port.postMessage({ stop: true });
  if (audio) audio.suspend();
}

/** @param {boolean} value */
function setResting(value) {
  resting = value;
  stats.resting = value;
}

// Called from the module's pull: what was just pulled still plays, then the device stops asking and the
// audio clock is suspended (after the worklet has drained), so a waiting page does no audio work.
export function restSound() {
  setResting(true);
  ++rest;
  ++stats.rests;
  if (feed instanceof AudioWorkletNode) feed.port.postMessage({ rest });
}

// A tone was queued: the flow starts again from where it stopped.
export function resumeSound() {
  if (!sounding || !resting) return;
  setResting(false);
  if (!audio) {
    startTimer();
    return;
  }
  if (audio.state !== 'running') audio.resume();
  if (feed instanceof AudioWorkletNode) feed.port.postMessage({ resume: true });
}
