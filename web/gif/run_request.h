// The run the page asks for: a program, clock reading, key list ("KEY@N,..." as canvas-render's --keys) and
// step count, or a session's recipe (as the live programs record it), whose end is the run's unless a
// step count is given.
#pragma once

#include <stdexcept>
#include <string>

#include "capture/recipe.h"
#include "capture/keys.h"
#include "render/render.h"
#include "services/clock_random.h"

namespace web_gif {

// Throws std::invalid_argument (a key list) or capture::RecipeError (a recipe) with a message for the page.
inline render::RunRequest run_request(int program, double ticks, const char* keys, int steps,
                                      const char* recipe) {
  render::RunRequest request;
  if (recipe != nullptr && *recipe != '\0') {
    const capture::Recipe session = capture::parse_recipe(recipe);
    request.program =
        session.program == "tonecanvas" ? render::ProgramName::tonecanvas : render::ProgramName::linecanvas;
    request.ticks = session.ticks;
    request.keys = session.keys;
    request.steps = steps > 0 ? steps : session.end_step();
    return request;
  }
  if (!(ticks >= 0 && ticks <= static_cast<double>(services::kTicksPerDay)))
    throw std::invalid_argument("the clock reading must lie in 0.." + std::to_string(services::kTicksPerDay));
  request.program = program == 0 ? render::ProgramName::tonecanvas : render::ProgramName::linecanvas;
  request.ticks = static_cast<std::int64_t>(ticks);
  request.keys = capture::parse_key_list(keys);
  request.steps = steps;
  return request;
}

}  // namespace web_gif
