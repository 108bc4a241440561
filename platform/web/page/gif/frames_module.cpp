// The web page's GIF frames: a run of either program in virtual time, exactly as canvas-render runs it,
// its frames worked out as canvas-render --gif's (render::GifFrames) and handed to the page's encoder.
#include <emscripten.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "render/gif_frames.h"
#include "render/render.h"
#include "run_request.h"

// The page's script (save-gif.js) takes each frame as the GIF stores it.
EM_JS(void, host_gif_frame,
      (int left, int top, int width, int height, int transparent, int centiseconds,
       const std::uint8_t* indices),
      {
        Module.onGifFrame(left, top, width, height, transparent, centiseconds,
                          HEAPU8.subarray(indices, indices + width * height));
      });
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
// reporting an error through host_gif_error.
extern "C" EMSCRIPTEN_KEEPALIVE int canvas_gif_frames(int program, double ticks, const char* keys, int steps,
                                                      const char* recipe, int frame_rate, int scale,
                                                      int picture_delay) {
  try {
    render::RunRequest request = web_gif::run_request(program, ticks, keys, steps, recipe);
    if (frame_rate < 1 || frame_rate > render::kGifMostFramesPerSecond || scale < 1 || scale > 8 ||
        picture_delay < render::kGifShortestDelay || picture_delay > render::kGifLongestDelay)
      throw std::invalid_argument("a frame rate, scale or picture time out of range");
    web_gif::report_progress(request);
    render::GifFrames frames(scale, [](const render::GifFrame& f) {
      host_gif_frame(f.left, f.top, f.width, f.height, f.transparent, f.centiseconds, f.indices);
    });
    Timing timing{render::GifClock(frame_rate), picture_delay};
    if (request.program == render::ProgramName::tonecanvas)
      request.frame_streams.push_back(
          {[&](const std::uint8_t* pixels) { frames.frame(pixels, timing.clock.next()); }, frame_rate});
    else
      request.on_step_screen = [&](const std::uint8_t* pixels) {
        frames.frame(pixels, timing.picture_delay);
        ++timing.pictures;
      };
    const render::RunResult result = render::run(request);
    // As canvas-render: a picture the run ended in is the last frame.
    if (request.program == render::ProgramName::linecanvas && timing.pictures < result.steps)
      frames.frame(result.screen.data(), timing.picture_delay);
    frames.finish();
    return result.steps;
  } catch (const std::exception& error) {
    host_gif_error(error.what());
    return -1;
  }
}
