// SPDX-License-Identifier: GPL-2.0-or-later
// The on-screen keys, and which keys are the page's controls' rather than the program's.
// @ts-check
import { stats } from './hook.js';
import { program } from './params.js';
import { Module } from './program-module.js';

const $ = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));

/**
 * A key typed while one of the page's controls has the focus is the control's: ENTER and SPACE press a
 * button or follow a link, and a field or a list takes every key. The program hears the keys typed while
 * the picture or the page itself has the focus, and those a button does not take (its arrows, '.').
 * @param {KeyboardEvent} e
 */
export function controlsKey(e) {
  const target = e.target;
  if (!(target instanceof Element) || target === $('screen')) return false;
  if (target.matches('input, select, textarea')) return true;
  return target.matches('button, a[href], summary') && (e.key === 'Enter' || e.key === ' ');
}

// Each types what the keyboard's key would: the same keydown reaches the program's key handler. data-key
// is canvas-render's name for the key.
/** @type {Record<string, KeyboardEventInit>} */
const kKeyEvents = {
  up: { key: 'ArrowUp', code: 'ArrowUp' }, down: { key: 'ArrowDown', code: 'ArrowDown' },
  left: { key: 'ArrowLeft', code: 'ArrowLeft' }, right: { key: 'ArrowRight', code: 'ArrowRight' },
  '.': { key: '.', code: 'Period' }, enter: { key: 'Enter', code: 'Enter' }, 0: { key: '0', code: 'Digit0' },
  space: { key: ' ', code: 'Space' }, '+': { key: '+', code: 'Equal', shiftKey: true },
  '-': { key: '-', code: 'Minus' }, esc: { key: 'Escape', code: 'Escape' },
  'ctrl-break': { key: 'Pause', code: 'Pause', ctrlKey: true },
};
// [data-key, what it does in the program's words, the key as shown, the key's name]
const kPads = {
  tonecanvas: [['left', 'Lowest ÷2', '←', 'left arrow'], ['up', 'Highest +10 %', '↑', 'up arrow'],
               ['down', 'Highest ÷1.1', '↓', 'down arrow'], ['right', 'Lowest ×2', '→', 'right arrow'],
               ['.', 'Sound on/off', '.', 'period'], ['0', 'Centre sweep', '0', 'zero'],
               ['enter', 'Pacing on/off', 'ENTER', 'enter'], ['space', 'End', 'SPACE', 'space'],
               ['ctrl-break', 'Break', 'Ctrl+Break', 'Ctrl+Break']],
  linecanvas: [['+', 'Lines ×2', '+', 'plus'], ['-', 'Lines ÷2', '−', 'minus'],
               ['enter', 'Line size back', 'ENTER', 'enter'], ['space', 'Wait mode', 'SPACE', 'space'],
               ['esc', 'End', 'ESC', 'escape'], ['ctrl-break', 'Break', 'Ctrl+Break', 'Ctrl+Break']],
};
/** @param {string} name canvas-render's name for the key */
function typeKey(name) {
  const k = kKeyEvents[name];
  window.dispatchEvent(new KeyboardEvent('keydown', { ...k, bubbles: true, cancelable: true }));
  window.dispatchEvent(new KeyboardEvent('keyup', { ...k, bubbles: true, cancelable: true }));
}

/**
 * Builds the pad below the picture; `layout` fits the picture again when the pad is shown or hidden.
 * @param {() => void} layout
 */
export function setUpKeyPad(layout) {
  const pad = $('pad');
  // The arrows stand as arrows: ↑ above ↓, with ← and → beside it.
  const kArrows = ['up', 'left', 'down', 'right'];
  /** @type {HTMLElement | null} */
  let arrows = null;
  for (const [key, action, shown, name] of kPads[program]) {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.key = key;
    const small = document.createElement('small');
    small.textContent = shown;
    button.append(`${action} `, small);
    // The name says what the button shows, then which key that is.
    button.setAttribute('aria-label', `${action} ${shown} (${name} key)`);
    // The pointer's press keeps the focus where it was, so that the keyboard's keys still go to the program.
    button.addEventListener('pointerdown', (e) => e.preventDefault());
    button.addEventListener('click', () => typeKey(key));
    if (kArrows.includes(key)) {
      if (!arrows) arrows = pad.appendChild(document.createElement('div'));
      arrows.className = 'arrows';
      arrows.appendChild(button);
    } else {
      pad.appendChild(button);
    }
  }
  // Where the program waits for any key (a help screen, linecanvas's wait), a tap on the picture is one.
  $('screen').addEventListener('click', () => {
    if (stats.state === 'running' && Module._web_waiting_for_key && Module._web_waiting_for_key()) typeKey('space');
  });
  const padToggle = $('pad-toggle');
  /** @param {boolean} shown */
  function showPad(shown) {
    pad.hidden = !shown;
    padToggle.setAttribute('aria-pressed', String(shown));
    layout();
  }
  padToggle.addEventListener('click', () => showPad(Boolean(pad.hidden)));
  // Shown at once where there is no keyboard to speak of.
  showPad(matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0);
}
