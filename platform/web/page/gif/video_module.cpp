// SPDX-License-Identifier: GPL-2.0-or-later
// The web page's video: a run of either program in virtual time, exactly as canvas-render runs it, its
// frames at a fixed rate and its sound handed to the page's encoders (save-video-worker.js), which may make
// the run wait while they catch up.
#include <emscripten.h>

#include <exception>
#include <stdexcept>

#include "render/render.h"
#include "run_request.h"

EM_ASYNC_JS(void, host_video_frame, (const std::uint8_t* pixels),
            { await Module.onVideoFrame(HEAPU8.subarray(pixels, pixels + 640 * 480)); });
EM_ASYNC_JS(void, host_video_samples, (const float* samples, int count),
            { await Module.onVideoSamples(HEAPF32.subarray(samples >> 2, (samples >> 2) + count)); });
EM_JS(void, host_video_error, (const char* message), { Module.onVideoError(UTF8ToString(message)); });

// A run of `program` (0 tonecanvas, 1 linecanvas) from clock reading `ticks` for `steps` steps or pictures,
// typing the keys of `keys` ("KEY@N,...", as canvas-render's --keys) at their steps, or, given `recipe`, the
// session it records (to its end when `steps` is 0): what the window shows at `frame_rate` frames a second
// until the sound has played out, and the sound, 48000 Hz mono. Returns the steps or pictures completed, or
// -1 after reporting an error through host_video_error. `from_seconds` above 0: only the run's stretch from
// then on.
extern "C" EMSCRIPTEN_KEEPALIVE int canvas_video_frames(int program, double ticks, const char* keys,
                                                        int steps, const char* recipe, int frame_rate,
                                                        double from_seconds) {
  try {
    render::RunRequest request = web_gif::run_request(program, ticks, keys, steps, recipe);
    if (frame_rate < 1 || frame_rate > 240) throw std::invalid_argument("a frame rate out of range");
    web_gif::report_progress(request);
    web_gif::keep_from(request, from_seconds, frame_rate);
    request.frame_streams.push_back(
        {[](const std::uint8_t* pixels) { host_video_frame(pixels); }, frame_rate});
    request.on_samples = [](const float* samples, std::int64_t count) {
      host_video_samples(samples, static_cast<int>(count));
    };
    return render::run(request).steps;
  } catch (const std::exception& error) {
    host_video_error(error.what());
    return -1;
  }
}
