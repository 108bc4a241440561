// SPDX-License-Identifier: GPL-2.0-or-later
// A recipe handed over to be replayed, as canvas-render --replay takes it: a recipe's text, or a picture
// saved with its recipe in it; from a file, a device or a FIFO, read once and never beyond a bound.
#pragma once

#include <string>
#include <string_view>

#include "recipe/recipe.h"

namespace recipes {

// The recipe in `bytes`: a PNG's recipe chunk, or else the bytes themselves. Throws std::runtime_error
// (RecipeError for the recipe's own faults) saying why, with at most a short excerpt of the input.
Recipe recipe_of(std::string_view bytes);

// The recipe in the file at `path`, of at most kMostRecipeBytes. Throws std::runtime_error with one line
// naming the path and the fault.
Recipe read_recipe_file(const std::string& path);

}  // namespace recipes
