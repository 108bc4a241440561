// The page's side of the web backend: the canvas, the sound device, the waits the program's module
// sleeps in, the start overlay and the messages. The module reaches it as Module.host.
'use strict';

(function () {
  const keep = window.canvasKeep;  // web/keep.js: keeping, sharing, replays, and the page's parameters
  const program = keep.program;
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const overlay = document.getElementById('overlay');
  const overlayText = document.getElementById('overlay-text');
  const status = document.getElementById('status');
  const graphics = canvas.getContext('2d', { alpha: false });

  document.title = program;
  document.getElementById('program-name').textContent = program;
  for (const table of document.querySelectorAll('[data-program]'))
    table.hidden = table.dataset.program !== program;

  // What the tests and the curious read: counters and times in ms of performance.now().
  const stats = {
    program, state: 'loading', audio: 'none', sampleRate: 0, resting: false, rests: 0,
    pulled: 0, played: 0, underruns: 0, lateUnderruns: 0, recentPeak: 0,
    paints: 0, startedAt: null, paintTimes: [],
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
  function paint() {
    paintRequested = false;
    const pointer = Module._web_paint();
    if (!pointer) return;
    const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, pointer, 640 * 480 * 4);
    graphics.putImageData(new ImageData(pixels, 640, 480), 0, 0);
    ++stats.paints;
    if (stats.paintTimes.length < 1000) stats.paintTimes.push(performance.now());
  }

  function requestPaint() {
    if (paintRequested) return;
    paintRequested = true;
    requestAnimationFrame(paint);
  }

  // Whole multiples of 640x480 in device pixels, 4:3 kept, centred by the stage.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const width = stage.clientWidth * ratio;
    const height = stage.clientHeight * ratio;
    const scale = Math.max(1, Math.floor(Math.min(width / 640, height / 480)));
    canvas.style.width = `${(640 * scale) / ratio}px`;
    canvas.style.height = `${(480 * scale) / ratio}px`;
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  document.getElementById('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen();
  });
  layout();

  // --- Sound ----------------------------------------------------------------------------------------------
  let audio = null;  // the AudioContext, once a gesture allowed one
  let feed = null;   // the AudioWorkletNode, or the ScriptProcessorNode when there is no worklet
  let sounding = false;
  let resting = false;  // the program's side has only silence to come: nothing is pulled
  let rest = 0;         // counts the rests, so that a late drained report is not taken for a new one
  let timer = 0;        // the silent pace when there is no sound device
  let timerFrames = 0;

  // Gives the module's next `frames` samples, or null when it has no sound playing.
  const recentPeaks = new Float32Array(24);  // the loudest sample of each of the latest pulls
  let recentPeakIndex = 0;
  function pull(frames) {
    const pointer = Module._web_pull(frames);
    if (!pointer) return null;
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
    } catch (e) {
      audio = null;
      return;
    }
    const resumed = audio.resume();
    try {
      await audio.audioWorklet.addModule('sound-worklet.js');
      feed = new AudioWorkletNode(audio, 'canvas-feed', { numberOfInputs: 0, outputChannelCount: [1] });
      feed.port.onmessage = (e) => {
        const m = e.data;
        if (m.need) {
          const samples = sounding ? pull(m.need) : null;
          if (samples) {
            const copy = samples.slice();
            feed.port.postMessage({ samples: copy }, [copy.buffer]);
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
    } catch (e) {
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
  function waitForStart(again) {
    stats.state = again ? 'ended' : 'waiting';
    overlayText.textContent = again ? 'The program ended. Click or press a key to start again.'
                                    : 'Click or press a key to start';
    overlay.hidden = false;
    return new Promise((resolve) => {
      const start = (e) => {
        if (e.type === 'keydown') {
          if (keep.holding()) return;  // a held picture goes on live only by its button
          // Leave the browser its own keys; any other key starts.
          if (e.key === 'F5' || e.key === 'F11' || e.key === 'F12' || e.key === 'Tab' || e.ctrlKey ||
              e.metaKey || e.altKey)
            return;
          e.preventDefault();
        }
        e.stopImmediatePropagation();
        window.removeEventListener('keydown', start, true);
        overlay.removeEventListener('click', start);
        overlay.hidden = true;
        status.textContent = '';
        keep.started();
        stats.state = 'starting';
        stats.startedAt = performance.now();
        stats.paintTimes = [];
        const ready = audio ? Promise.resolve() : openAudio();
        ready.then(() => {
          stats.state = 'running';
          resolve();
        });
      };
      window.addEventListener('keydown', start, true);
      overlay.addEventListener('click', start);
      keep.waiting(again, start);
    });
  }

  function programEnded(exitStatus) {
    status.textContent = exitStatus === 0 ? 'The program ended.' : `The program stopped with an error (${exitStatus}).`;
  }

  function pictureHeld(ticks, steps) {
    overlay.hidden = true;
    stats.state = 'picture';
    status.textContent = `Clock reading ${ticks}, ${program === 'tonecanvas' ? 'step' : 'picture'} ${steps}.`;
  }

  // A whole-number query parameter in its range, or -1.
  function option(name) {
    return keep.option(name);
  }

  function showScreen(shown) {
    canvas.style.visibility = shown ? 'visible' : 'hidden';
  }

  window.Module = {
    host: { sleep, wake, handOver, requestPaint, showScreen, startSound, stopSound, restSound, resumeSound,
            waitForStart, programEnded, pictureHeld, option },
    keep: keep.module,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  };
  const script = document.createElement('script');
  script.src = `${program}.js`;
  document.body.appendChild(script);
})();
