/*
 * Reads and writes recipe text, one JSON object per line: a header line, then key lines in step
 * order, then an optional end line with the step count. to_text joins header_line, key_line and
 * end_line. parse_recipe checks each line in turn and throws RecipeError with the line number on
 * the first fault. The file also maps a seed tick to a start tick count, and reads a seed tick
 * back from the float bits of a seed state.
 */
#include "capture/recipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "services/clock_random.h"

namespace capture {

namespace {

using nlohmann::json;
using Line = nlohmann::ordered_json;  // fields in the order documented
using render::Key;
using render::TimedKey;

// ordered_json keeps the fields in insertion order, and dump() with no indent keeps each object on
// a single line.
std::string line_of(const Line& value) {
  return value.dump() + "\n";
}

[[noreturn]] void fail(int line, const std::string& why) {
  throw RecipeError("line " + std::to_string(line) + ": " + why);
}

// A whole number field in [min, max].
std::int64_t whole(const json& object, const char* name, std::int64_t min, std::int64_t max, int line) {
  const auto it = object.find(name);
  if (it == object.end()) fail(line, std::string("no \"") + name + "\"");
  // This rejects floats such as 3.0 and strings such as "3", so a field holding either fails here
  // instead of being converted.
  if (!it->is_number_integer()) fail(line, std::string("\"") + name + "\" is not a whole number");
  const auto value = it->get<std::int64_t>();
  if (value < min || value > max) fail(line, std::string("\"") + name + "\" is out of range");
  return value;
}

}  // namespace

// With no end line the recipe runs to its last key's step, and never to fewer than 1: keys at 0
// and 5 give 5, and no keys give 1.
int Recipe::end_step() const {
  if (steps) return *steps;
  int last = 1;
  for (const TimedKey& key : keys) last = std::max(last, key.at);
  return last;
}

std::int64_t ticks_for_seed_tick(std::int64_t seed_tick) {
  const std::int64_t values_per_day = services::kTicksPerDay + 1;
  // Ticks take the kTicksPerDay + 1 values 0..kTicksPerDay, the same range the header allows.
  // Adding values_per_day before the second modulo keeps a seed_tick below kTicksBeforeSeed from
  // going negative; instead it wraps to the end of the day.
  return ((seed_tick - kTicksBeforeSeed) % values_per_day + values_per_day) % values_per_day;
}

std::int64_t seed_tick_of(std::uint32_t seed_state) {
  float seconds;
  static_assert(sizeof seconds == sizeof seed_state);
  // The seed state holds the bit pattern of a float count of seconds; memcpy reads it as a float
  // without breaking aliasing rules.
  std::memcpy(&seconds, &seed_state, sizeof seconds);
  // A single-precision reading of a day's seconds keeps well under half a tick.
  return static_cast<std::int64_t>(std::llround(static_cast<double>(seconds) / services::kClockTickSeconds));
}

std::string header_line(const Recipe& recipe) {
  Line header = {{"format", kRecipeFormat},
                 {"version", kRecipeVersion},
                 {"program", recipe.program},
                 {"ticks", recipe.ticks}};
  if (recipe.seed_tick) header["seed_tick"] = *recipe.seed_tick;
  return line_of(header);
}

std::string key_line(const TimedKey& key) {
  Line line = {{"at", key.at}};
  // Keys with a name are written by name, and the rest as their raw char and scan code, which
  // parse_recipe reads back the same way.
  if (const std::optional<std::string> name = render::key_name(key.key)) {
    line["key"] = *name;
  } else {
    line["char"] = key.key.key.character;
    line["scan"] = key.key.key.scan_code;
  }
  return line_of(line);
}

std::string end_line(int steps) {
  return line_of({{"steps", steps}});
}

std::string to_text(const Recipe& recipe) {
  std::string text = header_line(recipe);
  for (const TimedKey& key : recipe.keys) text += key_line(key);
  if (recipe.steps) text += end_line(*recipe.steps);
  return text;
}

Recipe parse_recipe(std::string_view text) {
  Recipe recipe;
  bool have_header = false;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline takes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are skipped but still counted, so error line numbers match the text.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) fail(number, "not a JSON object");
    if (!have_header) {
      if (value.value("format", std::string()) != kRecipeFormat) fail(number, "not a canvas recipe");
      const std::int64_t version = whole(value, "version", 1, INT32_MAX, number);
      // Older versions are read as they are, and only newer ones are refused.
      if (version > kRecipeVersion)
        fail(number, "recipe version " + std::to_string(version) + " is newer than this program reads (" +
                         std::to_string(kRecipeVersion) + ")");
      const auto program = value.find("program");
      if (program == value.end() || !program->is_string() ||
          (*program != "tonecanvas" && *program != "linecanvas"))
        fail(number, "\"program\" is not tonecanvas or linecanvas");
      recipe.program = program->get<std::string>();
      recipe.ticks = whole(value, "ticks", 0, services::kTicksPerDay, number);
      if (value.contains("seed_tick"))
        recipe.seed_tick = whole(value, "seed_tick", 0, services::kTicksPerDay, number);
      have_header = true;
      continue;
    }
    // Once the end line is seen, any further line that is not blank fails.
    if (recipe.steps) fail(number, "nothing may follow the end");
    if (value.contains("steps")) {
      recipe.steps = static_cast<int>(whole(value, "steps", 0, INT32_MAX, number));
      continue;
    }
    TimedKey key;
    key.at = static_cast<int>(whole(value, "at", 0, INT32_MAX, number));
    if (const auto name = value.find("key"); name != value.end()) {
      const std::optional<Key> named =
          name->is_string() ? render::key_named(name->get<std::string>()) : std::nullopt;
      if (!named) fail(number, "unknown key " + name->dump());
      key.key = *named;
    } else {
      key.key.key.character = static_cast<std::uint8_t>(whole(value, "char", 0, 255, number));
      key.key.key.scan_code = static_cast<std::uint8_t>(whole(value, "scan", 0, 255, number));
    }
    // Keys at the same step are allowed and keep their order in the text.
    if (!recipe.keys.empty() && key.at < recipe.keys.back().at) fail(number, "keys out of step order");
    recipe.keys.push_back(key);
  }
  // Empty text, or text that is only blank lines, has no header.
  if (!have_header) throw RecipeError("empty: no recipe header");
  return recipe;
}

}  // namespace capture
