// SPDX-License-Identifier: GPL-2.0-or-later
// The run the page asks for: a program, clock reading, key list ("KEY@N,..." as canvas-render's --keys) and
// step count, or a session's recipe (as the live programs record it), whose end is the run's unless a
// step count is given (a session still at its help screen ends at step 0, as canvas-render --replay has it).
#pragma once

#include <emscripten.h>

#include <stdexcept>
#include <string>

#include "capture/keys.h"
#include "capture/recipe.h"
#include "render/render.h"
#include "services/clock_random.h"

namespace web_gif {

// Throws std::invalid_argument (a key list) or capture::RecipeError (a recipe) with a message for the page.
inline render::RunRequest run_request(int program, double ticks, const char* keys, int steps,
                                      const char* recipe) {
  render::RunRequest request;
  if (recipe != nullptr && *recipe != '\0') {
    const capture::Recipe session = capture::parse_recipe(recipe);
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
  request.keys = capture::parse_key_list(keys);
  if (steps < 1) throw std::invalid_argument("the step count must be at least 1");
  request.steps = steps;
  return request;
}

// The page's script (save-gif.js) hears how far the run has gone, a few times a second.
EM_JS(void, host_run_step, (int step, int steps), { Module.onRunStep(step, steps); });

inline void report_progress(render::RunRequest& request) {
  constexpr double kEveryMilliseconds = 100;
  request.on_step = [steps = request.steps, reported = emscripten_get_now()](int step) mutable {
    if (step < steps && emscripten_get_now() - reported < kEveryMilliseconds) return;
    reported = emscripten_get_now();
    host_run_step(step, steps);
  };
}

}  // namespace web_gif
