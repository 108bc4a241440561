// "Save GIF": a run of either program as an animated GIF, made in virtual time off the page's thread with
// the offline renderer's own code, every frame exact. canvasMakeGif(run) resolves to the GIF as a Blob;
// canvasSaveGif(run, name) downloads it. A run: { program, ticks, keys ("KEY@N,..." as canvas-render's
// --keys), steps, fps (tonecanvas, default 10), scale (default 2), gifDelay (linecanvas, hundredths, default
// 100) }, onProgress(frames) optional, signal (an AbortSignal) to cancel.
const kDefaults = { program: 'tonecanvas', ticks: 0, keys: 'space@0', steps: 1, fps: 10, scale: 2, gifDelay: 100 };

export function makeGif(run, { onProgress = null, signal = null } = {}) {
  const request = { ...kDefaults, ...run };
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('save-gif-worker.js', import.meta.url), { type: 'module' });
    const stop = () => {
      worker.terminate();
      reject(new DOMException('The GIF was cancelled', 'AbortError'));
    };
    if (signal) {
      if (signal.aborted) return stop();
      signal.addEventListener('abort', stop, { once: true });
    }
    worker.onmessage = ({ data }) => {
      if (data.progress !== undefined) {
        if (onProgress) onProgress(data.progress);
        return;
      }
      worker.terminate();
      if (signal) signal.removeEventListener('abort', stop);
      if (data.error !== undefined) reject(new Error(data.error || 'the GIF could not be made'));
      else resolve(data.gif);
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || 'the GIF maker failed to start'));
    };
    worker.postMessage(request);
  });
}

export async function saveGif(run, name, options) {
  const gif = await makeGif(run, options);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(gif);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  return gif;
}

window.canvasMakeGif = makeGif;
window.canvasSaveGif = saveGif;
