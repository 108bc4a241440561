// SPDX-License-Identifier: GPL-2.0-or-later
// The page's keeping work, off the page's thread in a Web Worker (keep-worker.js): reading a dropped
// picture's or recipe's recipe, replaying a recipe with canvas-render's own core in virtual time, and making
// the PNG file of a picture with its recipe, as the desktop's F12 writes it. Each call answers with one
// message (keepReply); a replay also reports its progress. Cancelling a replay ends the worker.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/picture.h"
#include "recipe/recipe.h"
#include "recipe/recipe_file.h"
#include "render/render.h"
#include "services/run_time_error.h"
#include "session/programs.h"

// clang-format off
EM_JS(void, reply_error, (const char* text), { keepReply({ error: UTF8ToString(text) }); });
EM_JS(void, reply_opened, (const char* program, const char* recipe, int steps), {
  keepReply({ opened: { program: UTF8ToString(program), recipe: UTF8ToString(recipe), steps } });
});
EM_JS(void, reply_progress, (int step, int steps), { keepReply({ progress: { step, steps } }); });
EM_JS(void, reply_held, (const std::uint8_t* pixels, const char* recipe, double ticks, int steps,
                        double seconds), {
  keepReply({ held: { pixels: HEAPU8.slice(pixels, pixels + 640 * 480), recipe: UTF8ToString(recipe),
                      ticks, steps, seconds } });
});
EM_JS(void, reply_png, (const std::uint8_t* bytes, int size), {
  keepReply({ png: HEAPU8.slice(bytes, bytes + size) });
});
// clang-format on

namespace {

// The worker reports a replay's progress this often (ms), looking at the clock every kClockEvery steps: a
// step costs far less than reading the clock from the module.
constexpr double kProgressEvery = 100;
constexpr int kClockEvery = 1024;

// What the page handed over: a file's bytes, a recipe, or a picture's pixels.
std::string input;
std::string recipe_input;

// A picture with the text chunks other than the recipe's left out, whole chunks copied as they are: a
// comment a picture carries is never inflated here, however far it would inflate (a phone's tab has no
// memory to spare for it). From a chunk that runs past the file's end on, the bytes stay as they are, for
// the reader to refuse.
std::string without_comments(const std::string& bytes) {
  constexpr std::size_t kSignature = 8, kFrame = 12;  // length, type, ..., CRC
  const std::string_view keyword = recipes::kRecipeKeyword;
  std::string kept = bytes.substr(0, kSignature);
  std::size_t at = kSignature;
  while (bytes.size() - at >= kFrame) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::size_t length =
        std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3];
    if (length > bytes.size() - at - kFrame) break;
    const std::string_view type(bytes.data() + at + 4, 4);
    const std::string_view data(bytes.data() + at + 8, length);
    const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
    // The keyword ends at the first NUL.
    if (!text || data.substr(0, keyword.size() + 1) == std::string_view(keyword.data(), keyword.size() + 1))
      kept.append(bytes, at, kFrame + length);
    at += kFrame + length;
  }
  kept.append(bytes, at);
  return kept;
}

// The recipe in `bytes`: a picture's recipe chunk, or the text itself. Throws std::runtime_error.
recipes::Recipe recipe_in(const std::string& bytes) {
  if (!recipes::looks_like_png(bytes)) return recipes::recipe_of(bytes);
  return recipes::recipe_of(without_comments(bytes));
}

}  // namespace

extern "C" {

// Room for `size` bytes of input, which the page then writes there.
EMSCRIPTEN_KEEPALIVE char* keep_input(int size) {
  input.assign(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
  return input.data();
}

// Room for the recipe that goes with a picture in the input (keep_png).
EMSCRIPTEN_KEEPALIVE char* keep_recipe_input(int size) {
  recipe_input.assign(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
  return recipe_input.data();
}

// Reads the input as a file: its program and recipe, or why it cannot be replayed.
EMSCRIPTEN_KEEPALIVE void keep_open() {
  try {
    const recipes::Recipe recipe = recipe_in(input);
    reply_opened(recipe.program.c_str(), recipes::to_text(recipe).c_str(), recipe.end_step());
  } catch (const std::runtime_error& error) {
    reply_error(error.what());
  } catch (const std::bad_alloc&) {
    reply_error("it needs more memory than this page has");
  }
}

// Replays the recipe in the input as canvas-render --replay does, refusing one longer than `most` steps.
EMSCRIPTEN_KEEPALIVE void keep_replay(int most) {
  recipes::Recipe recipe;
  try {
    recipe = recipes::parse_recipe(input);
  } catch (const std::runtime_error& error) {
    reply_error(error.what());
    return;
  }
  const int steps = recipe.end_step();
  const session::ProgramInfo& program = *session::find_program(recipe.program);  // a recipe names one
  if (steps > most) {
    reply_error((std::to_string(steps) + " " + std::string(program.unit_names) + " is more than the " +
                 std::to_string(most) + " this page replays")
                    .c_str());
    return;
  }
  render::RunRequest request;
  request.program = program.id;
  request.ticks = recipe.ticks;
  request.steps = steps;
  request.keys = recipe.keys;
  double reported = emscripten_get_now();
  request.on_step = [&](int step) {
    if (step % kClockEvery != 0 || emscripten_get_now() - reported < kProgressEvery) return;
    reported = emscripten_get_now();
    reply_progress(step, steps);
  };
  try {
    const render::RunResult result = render::run(request);
    recipes::Recipe kept = recipe;
    kept.steps = steps;
    if (!kept.seed_tick && result.seed_state) kept.seed_tick = recipes::seed_tick_of(*result.seed_state);
    // The session's length, the time its GIF or video spans.
    reply_held(result.screen.data(), recipes::to_text(kept).c_str(), static_cast<double>(recipe.ticks), steps,
               static_cast<double>(result.end_ns) / 1e9);
  } catch (const services::RunTimeError& error) {
    reply_error(("the replay stopped with run-time error " + std::to_string(error.number())).c_str());
  }
}

// The picture in the input (640x480 colour indices) as PNG with the recipe in keep_recipe_input.
EMSCRIPTEN_KEEPALIVE void keep_png() {
  if (input.size() != 640u * 480u) {
    reply_error("no picture to save");
    return;
  }
  try {
    const recipes::Screen screen(input.begin(), input.end());
    const std::vector<std::uint8_t> bytes = recipes::encode_png(screen, &recipe_input);
    reply_png(bytes.data(), static_cast<int>(bytes.size()));
  } catch (const std::runtime_error& error) {
    reply_error(error.what());
  }
}
}
