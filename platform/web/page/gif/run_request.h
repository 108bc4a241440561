// SPDX-License-Identifier: GPL-2.0-or-later
// The run the page asks for: a program, clock reading, key list ("KEY@N,..." as canvas-render's --keys) and
// step count, or a session's recipe (as the live programs record it), whose end is the run's unless a
// step count is given (a session still at its help screen ends at step 0, as canvas-render --replay has it).
#pragma once

#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "recipe/keys.h"
#include "recipe/recipe.h"
#include "render/render.h"
#include "services/clock_random.h"

namespace web_gif {

// Throws std::invalid_argument (a key list) or recipes::RecipeError (a recipe) with a message for the page.
inline render::RunRequest run_request(int program, double ticks, const char* keys, int steps,
                                      const char* recipe) {
  render::RunRequest request;
  if (recipe != nullptr && *recipe != '\0') {
    const recipes::Recipe session = recipes::parse_recipe(recipe);
    request.program = ::session::find_program(session.program)->id;  // a recipe names one
    request.ticks = session.ticks;
    request.keys = session.keys;
    request.steps = steps > 0 ? steps : session.end_step();
    return request;
  }
  if (!(ticks >= 0 && ticks <= static_cast<double>(services::kTicksPerDay)))
    throw std::invalid_argument("the clock reading must lie in 0.." + std::to_string(services::kTicksPerDay));
  if (program < 0 || static_cast<std::size_t>(program) >= ::session::programs().size())
    throw std::invalid_argument("no such program");
  request.program = ::session::programs()[static_cast<std::size_t>(program)]->id;
  request.ticks = static_cast<std::int64_t>(ticks);
  request.keys = recipes::parse_key_list(keys);
  if (steps < 1) throw std::invalid_argument("the step count must be at least 1");
  request.steps = steps;
  return request;
}

// The page's script (save-gif.js) hears how far the run has gone, a few times a second: its step and its
// time in the session (s).
EM_JS(void, host_run_step, (int step, int steps, double seconds),
      { Module.onRunStep(step, steps, seconds); });

inline void report_progress(render::RunRequest& request) {
  constexpr double kEveryMilliseconds = 100;
  request.on_step_time = [steps = request.steps, reported = emscripten_get_now()](
                             int step, std::int64_t time_ns) mutable {
    if (step < steps && emscripten_get_now() - reported < kEveryMilliseconds) return;
    reported = emscripten_get_now();
    host_run_step(step, steps, static_cast<double>(time_ns) / 1e9);
  };
}

// The last stretch of a session from `from_seconds` on, started at a frame's time so that the stretch's
// frames and sound keep the whole run's times. Returns the frames left out before it.
inline std::int64_t keep_from(render::RunRequest& request, double from_seconds, int frame_rate) {
  if (!(from_seconds > 0)) return 0;
  if (from_seconds > 1e6) throw std::invalid_argument("a stretch that starts too late");
  const auto frame = static_cast<std::int64_t>(std::ceil(from_seconds * frame_rate));
  request.from_ns = (frame * 1'000'000'000 + frame_rate - 1) / frame_rate;
  return frame;
}

}  // namespace web_gif
