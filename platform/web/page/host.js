// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of the web backend: the canvas, the sound device, the waits the program's module
// sleeps in, the start overlay and the messages. The module reaches it as Module.host.
'use strict';

(function () {
  const keep = window.canvasKeep;  // keep.js: keeping, sharing, replays, and the page's parameters
  const program = keep.program;
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const stage = $('stage');
  const overlay = $('overlay');
  const overlayText = $('overlay-text');
  const status = $('status');
  const again = $('again');
  const pad = $('pad');
  const graphics = canvas.getContext('2d', { alpha: false });

  document.title = `${program}: generative ${program === 'tonecanvas' ? 'rectangles and tones' : 'lines'}`;
  $('program-name').textContent = program;
  for (const table of document.querySelectorAll('[data-program]'))
    table.hidden = table.dataset.program !== program;
  for (const link of document.querySelectorAll('[data-program-link]')) link.hidden = link.dataset.programLink === program;
  document.getElementById('gallery-link').href = `gallery.html?program=${program}&gallery`;
  document.querySelector('link[rel=icon]').href = `icons/${program}-32.png`;
  // Only tonecanvas flashes.
  $('flash-warning').hidden = $('calm-start-label').hidden = program !== 'tonecanvas';

  // A key typed while one of the page's controls has the focus is the control's: ENTER and SPACE press a
  // button or follow a link, and a field or a list takes every key. The program hears the keys typed while
  // the picture or the page itself has the focus, and those a button does not take (its arrows, '.').
  function controlsKey(e) {
    const target = e.target;
    if (!(target instanceof Element) || target === canvas) return false;
    if (target.matches('input, select, textarea')) return true;
    return target.matches('button, a[href], summary') && (e.key === 'Enter' || e.key === ' ');
  }
  // Bubbling through the document, after the control's own handlers and before the program's (the window's).
  document.addEventListener('keydown', (e) => {
    if (controlsKey(e)) e.stopPropagation();
  });

  const workerKept = 'serviceWorker' in navigator && location.protocol !== 'file:';
  if (workerKept) navigator.serviceWorker.register('sw.js').catch(() => {});
  // Once a program has started, the service worker keeps the GIF and video makers too, for offline use.
  let makersKept = false;
  function keepMakers() {
    if (makersKept || !workerKept) return;
    makersKept = true;
    navigator.serviceWorker.ready.then((registration) => registration.active.postMessage('keep-later')).catch(() => {});
  }
  // What the tests and the curious read: counters and times in ms of performance.now().
  const stats = {
    program, state: 'loading', audio: 'none', sampleRate: 0, resting: false, rests: 0,
    pulled: 0, played: 0, underruns: 0, lateUnderruns: 0, recentPeak: 0,
    // frames: animation frames run for the picture, painted or not; paintedPixels: pixels put on the canvas.
    paints: 0, frames: 0, paintedPixels: 0, paintedRows: 0, startedAt: null, paintTimes: [], scale: 0, settings: null,
    // Pictures shown in step with their sound: { sequence, kept, heard, shown } in ms, the latest 2000;
    // addedLatency (ms) is added to what the browser reports, for the tests.
    sync: { shown: [], outputLatency: 0, baseLatency: 0, addedLatency: 0 },
  };
  window.canvasStats = stats;
  // The first two seconds of sound, as pulled from the tone player.
  let capture = null;
  window.canvasCapture = () => (capture ? Array.from(capture.samples.subarray(0, capture.length)) : []);

  // --- Waiting and waking -------------------------------------------------------------------------------
  let wakeUp = null;
  let wakePending = false;
  let sleepTimer = 0;

  function sleep(ms) {
    return new Promise((resolve) => {
      if (wakePending) {
        wakePending = false;
        resolve();
        return;
      }
      wakeUp = () => {
        clearTimeout(sleepTimer);
        wakeUp = null;
        resolve();
      };
      if (ms >= 0) sleepTimer = setTimeout(wakeUp, Math.ceil(ms));
    });
  }

  // Never resumes the module from inside the caller: the wake runs once the current callback has returned.
  function wake() {
    if (wakeUp) {
      const w = wakeUp;
      queueMicrotask(w);
    } else {
      wakePending = true;
    }
  }

  // A turn of the event loop for the browser's own work (painting, keys, sound), as short as it can be.
  const handOverChannel = new MessageChannel();
  let handedOver = null;
  handOverChannel.port1.onmessage = () => {
    const h = handedOver;
    handedOver = null;
    if (h) h();
  };
  function handOver() {
    return new Promise((resolve) => {
      handedOver = resolve;
      handOverChannel.port2.postMessage(0);
    });
  }

  // --- Picture --------------------------------------------------------------------------------------------
  let paintRequested = false;
  let picture = null;  // an ImageData over the module's RGBA frame
  function paint() {
    paintRequested = false;
    ++stats.frames;
    const pointer = Module._web_paint();
    // A picture the page holds (a replay, a dropped file) stays: a paint still due from the run that ended
    // before it must not cover it. The next run repaints the whole canvas.
    if (!pointer || keep.holding()) return;
    if (!picture || picture.data.buffer !== Module.HEAPU8.buffer || picture.data.byteOffset !== pointer)
      picture = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, pointer, 640 * 480 * 4), 640, 480);
    // Only the rectangle that changed reaches the canvas.
    const rows = Module._web_painted_rows();
    const columns = Module._web_painted_columns();
    const top = rows >> 16;
    const bottom = rows & 0xffff;
    const left = columns >> 16;
    const right = columns & 0xffff;
    if (bottom > top && right > left) graphics.putImageData(picture, 0, 0, left, top, right - left, bottom - top);
    stats.paintedRows += bottom - top;
    stats.paintedPixels += (right - left) * (bottom - top);
    ++stats.paints;
    if (stats.paintTimes.length < 1000) stats.paintTimes.push(performance.now());
  }

  // The module asks for the animation frame at which its next picture is due: a timer until then, so
  // that no frame runs only to find nothing to paint.
  let paintTimer = 0;
  function requestPaintLater(ms) {
    clearTimeout(paintTimer);
    paintTimer = setTimeout(() => {
      paintTimer = 0;
      requestPaint();
    }, Math.max(0, Math.ceil(ms)));
  }

  function requestPaint() {
    clearTimeout(paintTimer);
    paintTimer = 0;
    if (paintRequested) return;
    paintRequested = true;
    requestAnimationFrame(paint);
  }

  // The picture at the largest 4:3 size that fits the stage, its pixels kept sharp; with "whole multiples
  // only", at the largest whole multiple of 640x480 in device pixels, so that every pixel is the same size.
  let wholeOnly = false;
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const width = stage.clientWidth * ratio;
    const height = stage.clientHeight * ratio;
    const fit = Math.min(width / 640, height / 480);
    const whole = Math.floor(fit);
    const scale = wholeOnly && whole >= 1 ? whole : fit;
    canvas.style.width = `${Math.floor((640 * scale) / ratio)}px`;
    canvas.style.height = `${Math.floor((480 * scale) / ratio)}px`;
    stats.scale = scale;
  }
  window.addEventListener('resize', layout);
  // Fullscreen takes the whole page: the picture with its key pad, and the bar with the way out.
  const fullscreen = $('fullscreen');
  document.addEventListener('fullscreenchange', () => {
    fullscreen.textContent = document.fullscreenElement ? 'Exit fullscreen' : 'Fullscreen';
    layout();
  });
  if (window.ResizeObserver) new ResizeObserver(layout).observe(stage);
  fullscreen.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  });

  // --- The keeping menu of a small screen -------------------------------------------------------------------
  // On a small screen the buttons that keep and share are behind "Keep"; on a large one the menu's button is
  // not shown and the buttons stand in the bar.
  const tools = $('tools');
  const toolsOpen = $('tools-open');
  function showTools(shown) {
    tools.classList.toggle('open', shown);
    toolsOpen.setAttribute('aria-expanded', String(shown));
    if (!shown) return;
    // Below its button, inside the view.
    const at = toolsOpen.getBoundingClientRect();
    tools.style.top = `${Math.round(at.bottom + 4)}px`;
    tools.style.left = `${Math.round(Math.max(4, Math.min(at.left, innerWidth - tools.offsetWidth - 4)))}px`;
  }
  toolsOpen.addEventListener('click', () => showTools(!tools.classList.contains('open')));
  // A choice made, a press elsewhere or ESC closes it; its keys are its own, not the program's.
  tools.addEventListener('click', (e) => {
    if (e.target.closest('button')) showTools(false);
  });
  tools.addEventListener('change', () => showTools(false));
  document.addEventListener('pointerdown', (e) => {
    if (tools.classList.contains('open') && !e.target.closest('#tools, #tools-open')) showTools(false);
  }, true);
  tools.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Escape') {
      showTools(false);
      toolsOpen.focus();
    }
  });
  window.addEventListener('resize', () => showTools(false));

  // --- On-screen keys -------------------------------------------------------------------------------------
  // Each types what the keyboard's key would: the same keydown reaches the program's key handler. data-key
  // is canvas-render's name for the key.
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
  function typeKey(name) {
    const k = kKeyEvents[name];
    window.dispatchEvent(new KeyboardEvent('keydown', { ...k, bubbles: true, cancelable: true }));
    window.dispatchEvent(new KeyboardEvent('keyup', { ...k, bubbles: true, cancelable: true }));
  }
  // The arrows stand as arrows: ↑ above ↓, with ← and → beside it.
  const kArrows = ['up', 'left', 'down', 'right'];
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
  canvas.addEventListener('click', () => {
    if (stats.state === 'running' && Module._web_waiting_for_key && Module._web_waiting_for_key()) typeKey('space');
  });
  const padToggle = $('pad-toggle');
  function showPad(shown) {
    pad.hidden = !shown;
    padToggle.setAttribute('aria-pressed', String(shown));
    layout();
  }
  padToggle.addEventListener('click', () => showPad(pad.hidden));
  // Shown at once where there is no keyboard to speak of.
  showPad(matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0);

  // --- Settings, kept in this browser -----------------------------------------------------------------------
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
  const mute = $('mute');
  const volume = $('volume');
  const voice = $('voice');
  const calm = $('calm');
  const calmStart = $('calm-start');
  const inStep = $('in-step');
  function applySettings() {
    mute.setAttribute('aria-pressed', String(settings.muted));
    mute.textContent = settings.muted ? 'Unmute' : 'Mute';
    volume.value = settings.volume;
    $('volume-value').textContent = `${settings.volume} %`;
    voice.value = settings.voice;
    calm.checked = calmStart.checked = settings.calm;
    inStep.checked = settings.inStep;
    $('whole').checked = settings.whole;
    if (wholeOnly !== settings.whole) {
      wholeOnly = settings.whole;
      layout();
    }
    if (Module.calledRun || Module.runtimeReady) {
      Module._web_set_sound(settings.voice === 'speaker' ? 1 : 0, settings.muted ? 0 : settings.volume);
      Module._web_set_calm(settings.calm ? 1 : 0);
      Module._web_set_in_step(settings.inStep ? 1 : 0);
    }
    stats.settings = { ...settings };
  }
  function changeSettings(change) {
    Object.assign(settings, change);
    try {
      localStorage.setItem('canvas-settings', JSON.stringify(settings));
    } catch {
      // storage off or full: the settings hold for this visit
    }
    applySettings();
  }
  mute.addEventListener('click', () => changeSettings({ muted: !settings.muted }));
  volume.addEventListener('input', () => changeSettings({ volume: Number(volume.value) }));
  voice.addEventListener('change', () => changeSettings({ voice: voice.value }));
  calm.addEventListener('change', () => changeSettings({ calm: calm.checked }));
  calmStart.addEventListener('change', () => changeSettings({ calm: calmStart.checked }));
  inStep.addEventListener('change', () => changeSettings({ inStep: inStep.checked }));
  $('whole').addEventListener('change', () => changeSettings({ whole: $('whole').checked }));
  for (const [button, dialog] of [['keys-open', 'keys-dialog'], ['settings-open', 'settings-dialog']]) {
    $(button).addEventListener('click', () => $(dialog).showModal());
    // Keys typed in a dialog are the dialog's (ESC closes it, the arrows move the volume), not the program's.
    $(dialog).addEventListener('keydown', (e) => e.stopPropagation());
  }

  // --- Sound ----------------------------------------------------------------------------------------------
  let audio = null;  // the AudioContext, once a gesture allowed one
  let feed = null;   // the AudioWorkletNode, or the ScriptProcessorNode when there is no worklet
  let sounding = false;
  let resting = false;  // the program's side has only silence to come: nothing is pulled
  let rest = 0;         // counts the rests, so that a late drained report is not taken for a new one
  let timer = 0;        // the silent pace when there is no sound device
  let timerFrames = 0;

  // --- When a sample is heard ------------------------------------------------------------------------------
  // The device says at which audio-clock time it began to play each chunk (the source frame of its first
  // sample); the browser says which audio-clock time is being heard now. So a source frame is heard at
  // anchor time + (frame - anchor frame) / rate on the audio clock, mapped to performance.now() through
  // getOutputTimestamp() (which includes the output latency), or else through currentTime plus the
  // reported base and output latency. A frame of a chunk sent after a gap in the source (the flow rested)
  // is not known until the device has played that chunk.
  let pulledFrame = 0;
  const heard = { frame: -1, time: 0, unknownFrom: Infinity, nextFrame: 0, stamp: null, stampedAt: -Infinity };
  function chunkSent(frame, length) {
    if (frame !== heard.nextFrame) heard.unknownFrom = Math.min(heard.unknownFrom, frame);
    heard.nextFrame = frame + length;
  }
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
  function heardTime(time) {
    const now = performance.now();
    // Asking the audio side for its timestamp has a cost: every 50 ms will do (an audio clock running 4 %
    // slow drifts 2 ms from it in that time).
    if (now - heard.stampedAt > 50) {
      heard.stampedAt = now;
      const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
      heard.stamp = stamp && stamp.performanceTime > 0 ? stamp : null;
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
  function heardAt(frame) {
    if (!audio || heard.frame < 0 || frame >= heard.unknownFrom || !stats.sampleRate) return Infinity;
    return heardTime(heard.time + (frame - heard.frame) / stats.sampleRate);
  }
  // The rate the device plays at, without starting it.
  function soundRate() {
    return audio ? audio.sampleRate : 48000;
  }
  function soundHeard() {
    return audio && feed instanceof AudioWorkletNode && audio.state !== 'closed' ? 1 : 0;
  }
  function shownKept(sequence, kept, heardMs) {
    const shown = stats.sync.shown;
    if (shown.length >= 2000) shown.splice(0, 1000);
    shown.push({ sequence, kept, heard: heardMs, shown: performance.now() });
  }

  // Gives the module's next `frames` samples, or null when it has no sound playing.
  const recentPeaks = new Float32Array(12);  // the loudest sample of each of the latest pulls (about 0.5 s)
  let recentPeakIndex = 0;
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

  async function openAudio() {
    try {
      audio = new AudioContext({ latencyHint: 'interactive' });
    } catch {
      audio = null;
      return;
    }
    const resumed = audio.resume();
    try {
      await audio.audioWorklet.addModule('sound-worklet.js');
      feed = new AudioWorkletNode(audio, 'canvas-feed', { numberOfInputs: 0, outputChannelCount: [1] });
      feed.port.onmessage = (e) => {
        const m = e.data;
        if (m.began !== undefined) chunkPlayed(m.began, m.at);
        if (m.need) {
          const samples = sounding ? pull(m.need) : null;
          if (samples) {
            const copy = samples.slice();
            chunkSent(pulledFrame, copy.length);
            feed.port.postMessage({ samples: copy, frame: pulledFrame }, [copy.buffer]);
          }
        } else if (m.drained) {
          if (resting && m.drained === rest) audio.suspend();
        } else if (m.played !== undefined) {
          stats.played = m.played;
          stats.underruns = m.underruns;
          stats.lateUnderruns = m.lateUnderruns;
        }
      };
      stats.audio = 'worklet';
    } catch {
      // No worklet (an older browser, or no secure context): the main thread fills the buffers itself.
      feed = audio.createScriptProcessor(1024, 0, 1);
      feed.onaudioprocess = (e) => {
        const out = e.outputBuffer.getChannelData(0);
        const samples = sounding ? pull(out.length) : null;
        if (samples) out.set(samples);
        else out.fill(0);
        if (samples) stats.played += out.length;
        else if (resting) audio.suspend();
      };
      stats.audio = 'script-processor';
    }
    feed.connect(audio.destination);
    stats.sampleRate = audio.sampleRate;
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

  function startSound(framesPerPull) {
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

  function stopSound() {
    sounding = false;
    setResting(false);
    clearTimeout(timer);
    if (feed instanceof AudioWorkletNode) feed.port.postMessage({ stop: true });
    if (audio) audio.suspend();
  }

  function setResting(value) {
    resting = value;
    stats.resting = value;
  }

  // Called from the module's pull: what was just pulled still plays, then the device stops asking and the
  // audio clock is suspended (after the worklet has drained), so a waiting page does no audio work.
  function restSound() {
    setResting(true);
    ++rest;
    ++stats.rests;
    if (feed instanceof AudioWorkletNode) feed.port.postMessage({ rest });
  }

  // A tone was queued: the flow starts again from where it stopped.
  function resumeSound() {
    if (!sounding || !resting) return;
    setResting(false);
    if (!audio) {
      startTimer();
      return;
    }
    if (audio.state !== 'running') audio.resume();
    if (feed instanceof AudioWorkletNode) feed.port.postMessage({ resume: true });
  }

  // --- Start, end, held pictures --------------------------------------------------------------------------
  // The first start is behind the overlay (the browser lets a page sound only after a gesture); at the end
  // the picture stays as it is, and "Start again" (or a key) starts the next run.
  function waitForStart(ended) {
    stats.state = ended ? 'ended' : 'waiting';
    if (ended) {
      again.classList.add('shown');
    } else {
      overlayText.textContent = 'Click, tap or press a key to start';
      overlay.hidden = false;
    }
    return new Promise((resolve) => {
      const start = (e) => {
        if (e.type === 'keydown') {
          if (keep.holding() || controlsKey(e)) return;  // a held picture goes on live only by its button
          // Leave the browser its own keys; any other key starts.
          if (e.key === 'F5' || e.key === 'F11' || e.key === 'F12' || e.key === 'Tab' || e.ctrlKey ||
              e.metaKey || e.altKey || e.key === 'Shift' || (e.target && e.target.closest && e.target.closest('dialog')))
            return;
          e.preventDefault();
        } else if (e.target && e.target.closest('#calm-start-label')) {
          return;  // the overlay's own setting
        }
        e.stopImmediatePropagation();
        window.removeEventListener('keydown', start, true);
        overlay.removeEventListener('click', start);
        again.removeEventListener('click', start);
        overlay.hidden = true;
        again.classList.remove('shown');
        status.textContent = '';
        // The keys are the program's from now on, and the picture's ring says so.
        canvas.focus({ preventScroll: true });
        keep.started();
        stats.state = 'starting';
        stats.startedAt = performance.now();
        stats.paintTimes = [];
        const ready = audio ? Promise.resolve() : openAudio();
        ready.then(() => {
          stats.state = 'running';
          followStatus(true);
          keepMakers();
          resolve();
        });
      };
      window.addEventListener('keydown', start, true);
      overlay.addEventListener('click', start);
      again.addEventListener('click', start);
      keep.waiting(ended, start);
    });
  }

  // What the run is doing, in the module's words, while it runs.
  let statusTimer = 0;
  function showRunStatus() {
    if (stats.state !== 'running' || !Module._web_status) return;
    const at = Module._web_status();
    const words = new TextDecoder().decode(Module.HEAPU8.subarray(at, Module.HEAPU8.indexOf(0, at)));
    if (status.textContent !== words) status.textContent = words;
  }
  function followStatus(on) {
    clearInterval(statusTimer);
    if (on) statusTimer = setInterval(showRunStatus, 250);
  }

  function programEnded(exitStatus) {
    followStatus(false);
    status.textContent = exitStatus === 0 ? 'Ended.' : `Stopped with an error (${exitStatus}).`;
  }

  function pictureHeld(ticks, steps, from) {
    overlay.hidden = true;
    stats.state = 'picture';
    const then = 'Continue live to go on from here.';
    if (from === 'link') status.textContent = `A picture someone shared. ${then}`;
    else if (from === 'file') status.textContent = `A picture replayed from its file. ${then}`;
    else status.textContent = `Clock reading ${ticks}, ${program === 'tonecanvas' ? 'step' : 'picture'} ${steps}. ${then}`;
  }

  // A whole-number query parameter in its range, or -1.
  function option(name) {
    return keep.option(name);
  }

  function showScreen(shown) {
    canvas.style.visibility = shown ? 'visible' : 'hidden';
  }

  window.Module = {
    host: { sleep, wake, handOver, requestPaint, requestPaintLater, showScreen, startSound, stopSound, restSound,
            resumeSound, soundRate, soundHeard, heardAt, shownKept, waitForStart, programEnded, pictureHeld, option },
    keep: keep.module,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onRuntimeInitialized: () => {
      Module.runtimeReady = true;
      applySettings();
    },
  };
  applySettings();
  layout();
  document.documentElement.classList.remove('starting');
  const script = document.createElement('script');
  script.src = `${program}.js`;
  document.body.appendChild(script);
})();
