// SPDX-License-Identifier: GPL-2.0-or-later
// The settings, kept in this browser: sound, voice, reduced flashing, pictures in step with their tones,
// whole multiples only. The module takes them once it runs.
// @ts-check
import { stats } from './hook.js';
import { Module } from './program-module.js';

const $ = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ (document.getElementById(id));

/** @typedef {{ muted: boolean, volume: number, voice: string, calm: boolean, inStep: boolean, whole: boolean }} Settings */

/** @type {Settings} */
const settings = { muted: false, volume: 100, voice: 'clean',
                   calm: matchMedia('(prefers-reduced-motion: reduce)').matches, inStep: true, whole: false };
try {
  const kept = JSON.parse(localStorage.getItem('canvas-settings') || '{}');
  if (typeof kept.muted === 'boolean') settings.muted = kept.muted;
  if (Number.isInteger(kept.volume) && kept.volume >= 0 && kept.volume <= 100) settings.volume = kept.volume;
  if (kept.voice === 'clean' || kept.voice === 'speaker') settings.voice = kept.voice;
  if (typeof kept.calm === 'boolean') settings.calm = kept.calm;
  if (typeof kept.inStep === 'boolean') settings.inStep = kept.inStep;
  if (typeof kept.whole === 'boolean') settings.whole = kept.whole;
} catch {
  // none kept, or not readable: the defaults
}

/** @type {(whole: boolean) => void} */
let wholeChanged = () => {};

/** Shows the settings and gives them to the module, once it runs. */
export function applySettings() {
  const mute = $('mute');
  mute.setAttribute('aria-pressed', String(settings.muted));
  mute.textContent = settings.muted ? 'Unmute' : 'Mute';
  $('volume').value = String(settings.volume);
  $('volume-value').textContent = `${settings.volume} %`;
  $('voice').value = settings.voice;
  $('calm').checked = $('calm-start').checked = settings.calm;
  $('in-step').checked = settings.inStep;
  $('whole').checked = settings.whole;
  wholeChanged(settings.whole);
  if (Module.calledRun || Module.runtimeReady) {
    Module._web_set_sound(settings.voice === 'speaker' ? 1 : 0, settings.muted ? 0 : settings.volume);
    Module._web_set_calm(settings.calm ? 1 : 0);
    Module._web_set_in_step(settings.inStep ? 1 : 0);
  }
  stats.settings = { ...settings };
}

/** @param {Partial<Settings>} change */
function changeSettings(change) {
  Object.assign(settings, change);
  try {
    localStorage.setItem('canvas-settings', JSON.stringify(settings));
  } catch {
    // storage off or full: the settings hold for this visit
  }
  applySettings();
}

/**
 * The controls, and the dialogs of settings and keys; `onWhole` hears "whole multiples only".
 * @param {(whole: boolean) => void} onWhole
 */
export function setUpSettings(onWhole) {
  wholeChanged = onWhole;
  $('mute').addEventListener('click', () => changeSettings({ muted: !settings.muted }));
  $('volume').addEventListener('input', () => changeSettings({ volume: Number($('volume').value) }));
  $('voice').addEventListener('change', () => changeSettings({ voice: $('voice').value }));
  $('calm').addEventListener('change', () => changeSettings({ calm: $('calm').checked }));
  $('calm-start').addEventListener('change', () => changeSettings({ calm: $('calm-start').checked }));
  $('in-step').addEventListener('change', () => changeSettings({ inStep: $('in-step').checked }));
  $('whole').addEventListener('change', () => changeSettings({ whole: $('whole').checked }));
  for (const [button, dialog] of [['keys-open', 'keys-dialog'], ['settings-open', 'settings-dialog']]) {
    $(button).addEventListener('click', () => /** @type {HTMLDialogElement} */ (/** @type {unknown} */ ($(dialog))).showModal());
    // Keys typed in a dialog are the dialog's (ESC closes it, the arrows move the volume), not the program's.
    $(dialog).addEventListener('keydown', (e) => e.stopPropagation());
  }
}
