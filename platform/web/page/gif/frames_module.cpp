// SPDX-License-Identifier: GPL-2.0-or-later
// The web page's GIF: a run of either program in virtual time, exactly as canvas-render runs it, written by
// canvas-render's own GIF writer (giflib, compiled into this module), so the page's GIF has the very bytes of
// canvas-render --gif's.
#include <emscripten.h>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "render/gif.h"
#include "render/render.h"
#include "run_request.h"

// The page's script (save-gif-worker.js) takes the GIF's bytes as giflib writes them; the view is copied
// at once, as the module's memory may move.
EM_JS(void, host_gif_bytes, (const void* data, std::size_t size),
      { Module.onGifBytes(HEAPU8.subarray(data, data + size)); });
EM_JS(void, host_gif_frames, (int frames), { Module.onGifFrames(frames); });
EM_JS(void, host_gif_error, (const char* message), { Module.onGifError(UTF8ToString(message)); });

namespace {

// Each frame's time, for tonecanvas at a fixed rate, for linecanvas one per picture.
struct Timing {
  render::GifClock clock;
  int picture_delay;
  int pictures = 0;
};

}  // namespace

// A run of `program` (0 tonecanvas, 1 linecanvas) from clock reading `ticks` for `steps` steps or pictures,
// typing the keys of `keys` ("KEY@N,...", as canvas-render's --keys) at their steps; or, given `recipe`, the
// session it records (to its end when `steps` is 0). Returns the steps or pictures completed, or -1 after
// reporting an error through host_gif_error. `from_seconds` above 0: only the run's stretch from then on.
extern "C" EMSCRIPTEN_KEEPALIVE int canvas_gif_frames(int program, double ticks, const char* keys, int steps,
                                                      const char* recipe, int frame_rate, int scale,
                                                      int picture_delay, double from_seconds) {
  try {
    render::RunRequest request = web_gif::run_request(program, ticks, keys, steps, recipe);
    if (frame_rate < 1 || frame_rate > render::kGifMostFramesPerSecond || scale < 1 || scale > 8 ||
        picture_delay < render::kGifShortestDelay || picture_delay > render::kGifLongestDelay)
      throw std::invalid_argument("a frame rate, scale or picture time out of range");
    web_gif::report_progress(request);
    const std::int64_t frames_before = web_gif::keep_from(request, from_seconds, frame_rate);
    // giflib writes a few bytes at a time: they go to the page in pieces of 64 KiB.
    std::string pending;
    const auto hand_over = [&pending] {
      host_gif_bytes(pending.data(), pending.size());
      pending.clear();
    };
    render::GifWriter gif({[&](const void* data, std::size_t size) {
                             pending.append(static_cast<const char*>(data), size);
                             if (pending.size() >= 65536) hand_over();
                           },
                           "the GIF"},
                          scale);
    Timing timing{render::GifClock(frame_rate), picture_delay};
    // A stretch's frames last what the whole GIF's frames at their times last.
    for (std::int64_t k = 0; k < frames_before; ++k) timing.clock.next();
    // The progress the page shows counts the frames written so far; the pictures count every step done, those
    // before a stretch too.
    request.on_step_time = [&gif, &timing, report = std::move(request.on_step_time)](int step,
                                                                                     std::int64_t time_ns) {
      ++timing.pictures;
      host_gif_frames(gif.frames_written());
      report(step, time_ns);
    };
    const bool by_step = session::program(request.program).unit == session::Unit::step;
    if (by_step)
      request.frame_streams.push_back(
          {[&](const std::uint8_t* pixels) { gif.frame(pixels, timing.clock.next()); }, frame_rate});
    else
      request.on_step_screen = [&](const std::uint8_t* pixels) { gif.frame(pixels, timing.picture_delay); };
    const render::RunResult result = render::run(request);
    // As canvas-render: a picture the run ended in is the last frame.
    if (!by_step && timing.pictures < result.steps) gif.frame(result.screen.data(), timing.picture_delay);
    gif.close();
    hand_over();
    host_gif_frames(gif.frames_written());
    return result.steps;
  } catch (const std::exception& error) {
    host_gif_error(error.what());
    return -1;
  }
}
