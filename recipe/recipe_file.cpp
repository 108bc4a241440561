// SPDX-License-Identifier: GPL-2.0-or-later
#include "recipe/recipe_file.h"

#include <stdexcept>

#include "recipe/picture.h"

namespace recipes {

// Bytes that do not look like a PNG are parsed as recipe text as they are; a PNG must carry a
// recipe, and that recipe text is parsed the same way.
Recipe recipe_of(std::string_view bytes) {
  if (!looks_like_png(bytes)) return parse_recipe(bytes);
  const std::optional<std::string> recipe = read_png_recipe(bytes);
  if (!recipe) throw std::runtime_error("a picture without a recipe in it");
  return parse_recipe(*recipe);
}

// Reads at most kMostRecipeBytes from path. Each std::runtime_error raised inside the try comes
// out again with the path in front of its message.
Recipe read_recipe_file(const std::string& path) {
  std::string bytes = read_input(path, kMostRecipeBytes);
  try {
    if (!looks_like_png(bytes)) return parse_recipe(bytes);
    const std::optional<std::string> recipe = read_png_recipe(bytes);
    // The picture's memory goes before the recipe's keys take theirs.
    std::string().swap(bytes);
    if (!recipe) throw std::runtime_error("a picture without a recipe in it");
    return parse_recipe(*recipe);
  } catch (const std::runtime_error& error) {
    // Only the message is kept: the rethrown error is a plain std::runtime_error, whatever type
    // was caught.
    throw std::runtime_error(path + ": " + error.what());
  }
}

}  // namespace recipes
