// SPDX-License-Identifier: GPL-2.0-or-later
// The recipe reader with any text. Checks: it ends with a recipe or a RecipeError, never anything else; its
// message is one short line of printable ASCII, whatever the input; and a recipe it reads is written back as
// text that reads as the same recipe.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_machine.h"
#include "recipe/recipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  recipes::Recipe recipe;
  try {
    recipe = recipes::parse_recipe(text);
  } catch (const recipes::RecipeError& error) {
    fuzz::check_message(error.what());
    return 0;
  }
  const std::string written = recipes::to_text(recipe);
  const recipes::Recipe back = recipes::parse_recipe(written);
  fuzz::check(back.program == recipe.program && back.ticks == recipe.ticks &&
                  back.seed_tick == recipe.seed_tick && back.steps == recipe.steps &&
                  back.keys.size() == recipe.keys.size() && !back.cut_line,
              "the recipe written back reads differently");
  for (std::size_t i = 0; i < back.keys.size(); ++i)
    fuzz::check(back.keys[i].at == recipe.keys[i].at && back.keys[i].key == recipe.keys[i].key,
                "a key of the recipe written back reads differently");
  fuzz::check(recipes::to_text(back) == written, "the recipe written back is written differently again");
  return 0;
}
