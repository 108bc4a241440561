// The recipe reader with any text. Checks: it ends with a recipe or a RecipeError, never anything else; its
// message is one short line of printable ASCII, whatever the input; and a recipe it reads is written back as
// text that reads as the same recipe.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/recipe.h"

namespace {

void check_message(const char* message) {
  const std::string_view text(message);
  if (text.size() > 200) std::abort();
  for (const char c : text)
    if (c < 0x20 || c > 0x7e) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  capture::Recipe recipe;
  try {
    recipe = capture::parse_recipe(text);
  } catch (const capture::RecipeError& error) {
    check_message(error.what());
    return 0;
  }
  const std::string written = capture::to_text(recipe);
  const capture::Recipe back = capture::parse_recipe(written);
  if (back.program != recipe.program || back.ticks != recipe.ticks || back.seed_tick != recipe.seed_tick ||
      back.steps != recipe.steps || back.keys.size() != recipe.keys.size() || back.cut_line)
    std::abort();
  for (std::size_t i = 0; i < back.keys.size(); ++i)
    if (back.keys[i].at != recipe.keys[i].at || !(back.keys[i].key == recipe.keys[i].key)) std::abort();
  if (capture::to_text(back) != written) std::abort();
  return 0;
}
