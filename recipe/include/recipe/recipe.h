// SPDX-License-Identifier: GPL-2.0-or-later
// The session recipe: everything canvas-render needs to run a live session again exactly. A text file of
// JSON lines (docs/recipe.md): a header with the format version, the program and the clock reading for
// canvas-render --ticks; one line per key with the step (or picture) in which the program took it; and,
// when known, a last line with the step at which the session ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/keys.h"

namespace recipes {

inline constexpr int kRecipeVersion = 1;
inline constexpr const char* kRecipeFormat = "canvas-recipe";
// A recipe's lines are short (a key's line about 25 bytes); a longer one is refused before it is read.
inline constexpr std::size_t kMostLineBytes = 4096;
// The largest recipe file read, a picture or a text: beyond any real session (a million keys take about
// 25 MB), and with its keys well within the memory of a small machine.
inline constexpr std::size_t kMostRecipeBytes = std::size_t{32} << 20;

// A recipe that cannot be read; the message says which line and why.
class RecipeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Recipe {
  std::string program;     // "tonecanvas" or "linecanvas"
  std::int64_t ticks = 0;  // canvas-render --ticks: the clock reading at program start
  // The clock tick whose reading seeded the generator, when the program got that far.
  std::optional<std::int64_t> seed_tick;
  std::vector<TimedKey> keys;  // in the order the program took them
  std::optional<int> steps;    // where the session ended; none: not known (a killed program)
  // The number of a last line that was cut short (no end of line, not whole) and left out: a recording
  // stopped in the middle of writing it.
  std::optional<int> cut_line;

  // Where a replay stops by default: the recorded end, else the step of the last key (at least 1).
  int end_step() const;
};

// Clock ticks that pass in canvas-render between the program's start and the reading that seeds its
// generator (the help screen's opening note): a session seeded at tick S replays with --ticks S - this.
inline constexpr std::int64_t kTicksBeforeSeed = 1;
// canvas-render's --ticks for a session whose generator was seeded at clock tick `seed_tick`.
std::int64_t ticks_for_seed_tick(std::int64_t seed_tick);
// The clock tick whose reading gave the generator state `seed_state` right after seeding.
std::int64_t seed_tick_of(std::uint32_t seed_state);

// The lines, each ending in '\n'.
std::string header_line(const Recipe& recipe);
std::string key_line(const TimedKey& key);
std::string end_line(int steps);
std::string to_text(const Recipe& recipe);

// Reads a recipe. Throws RecipeError, whose message shows at most a short excerpt of the text.
Recipe parse_recipe(std::string_view text);

}  // namespace recipes
