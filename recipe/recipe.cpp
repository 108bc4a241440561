// SPDX-License-Identifier: GPL-2.0-or-later
#include "recipe/recipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "services/clock_random.h"

namespace recipes {

namespace {

using nlohmann::json;
using Line = nlohmann::ordered_json;  // fields in the order documented

std::string line_of(const Line& value) {
  return value.dump() + "\n";
}

// At most a short stretch of `text`, in quotes, with anything but printable ASCII escaped: what a message
// shows of its input, whatever the input holds.
std::string quoted_excerpt(std::string_view text) {
  constexpr std::size_t kShown = 24;
  std::string shown = "\"";
  for (const char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  if (text.size() > kShown) shown += "...";
  return shown + "\"";
}

[[noreturn]] void fail(int line, const std::string& why) {
  throw RecipeError("line " + std::to_string(line) + ": " + why);
}

// One line of a recipe: an object whose fields are single values (a string, a number, true, false or null).
// Nothing in a recipe nests, so a nested value ends the reading at once, at any depth of input.
class Fields final : public nlohmann::json_sax<json> {
 public:
  // False when the line is not such an object; why() then says what it is.
  bool read(std::string_view line) {
    size_ = line.size();
    return json::sax_parse(line, this, json::input_format_t::json, true, false) && problem_.empty();
  }
  const std::string& why() const { return problem_; }
  // The line stopped before its object ended: what is there could begin a whole line.
  bool cut_short() const { return cut_short_; }

  // The field's value; nullptr when it is absent.
  const json* find(std::string_view name) const {
    for (const auto& [field, value] : fields_)
      if (field == name) return &value;
    return nullptr;
  }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t& text) override {
    // A whole number too long for 64 bits reads as a float: it is beyond any range, not a fraction.
    if (text.find_first_of(".eE") == string_t::npos) return add(std::numeric_limits<std::uint64_t>::max());
    return add(value);
  }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t&) override { return refuse("not a JSON object"); }
  bool start_object(std::size_t) override {
    if (opened_) return refuse(quoted_excerpt(key_) + " is not a single value");
    opened_ = true;
    return true;
  }
  bool key(string_t& name) override {
    for (const auto& field : fields_)
      if (field.first == name) return refuse(quoted_excerpt(name) + " is given twice");
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override {
    return refuse(opened_ ? quoted_excerpt(key_) + " is not a single value" : "not a JSON object");
  }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    cut_short_ = problem_.empty() && position > size_;
    return refuse("not a JSON object");
  }

 private:
  bool add(json value) {
    if (!opened_) return refuse("not a JSON object");
    fields_.emplace_back(std::move(key_), std::move(value));
    return true;
  }
  bool refuse(std::string why) {
    if (problem_.empty()) problem_ = std::move(why);
    return false;
  }

  std::vector<std::pair<std::string, json>> fields_;
  std::string key_;
  bool opened_ = false;
  std::size_t size_ = 0;
  std::string problem_;
  bool cut_short_ = false;
};

// A whole number field in [min, max].
std::int64_t whole(const Fields& fields, const char* name, std::int64_t min, std::int64_t max, int line) {
  const json* value = fields.find(name);
  if (value == nullptr) fail(line, std::string("no \"") + name + "\"");
  if (!value->is_number_integer()) fail(line, std::string("\"") + name + "\" is not a whole number");
  // A number beyond the 64-bit range reads as unsigned; it is out of any range here.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    fail(line, std::string("\"") + name + "\" is out of range");
  const auto number = value->get<std::int64_t>();
  if (number < min || number > max) fail(line, std::string("\"") + name + "\" is out of range");
  return number;
}

// A string field; none when it is absent.
std::optional<std::string> text_field(const Fields& fields, const char* name, int line) {
  const json* value = fields.find(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) fail(line, std::string("\"") + name + "\" is not a string");
  return value->get<std::string>();
}

}  // namespace

int Recipe::end_step() const {
  if (steps) return *steps;
  int last = 1;
  for (const TimedKey& key : keys) last = std::max(last, key.at);
  return last;
}

std::int64_t ticks_for_seed_tick(std::int64_t seed_tick) {
  const std::int64_t values_per_day = services::kTicksPerDay + 1;
  return ((seed_tick - kTicksBeforeSeed) % values_per_day + values_per_day) % values_per_day;
}

std::int64_t seed_tick_of(std::uint32_t seed_state) {
  float seconds;
  static_assert(sizeof seconds == sizeof seed_state);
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
  // A name only where it types back this very event: an odd pairing (a layout's 'Y' on another key) is
  // kept exactly, as its numbers.
  const std::optional<std::string> name = key_name(key.key);
  if (name && key_named(*name) == key.key) {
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
  // Room for the most keys the text can hold (the shortest key line takes 19 bytes), so that growing never
  // holds two copies; only what is filled takes memory.
  recipe.keys.reserve(text.size() / 19 + 1);
  bool have_header = false;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const bool last_without_end = end == std::string_view::npos;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMostLineBytes)
      fail(number, "longer than " + std::to_string(kMostLineBytes) + " bytes, more than any recipe line");
    // The JSON reader takes a NUL for the end of its input, and would pass over what follows it.
    if (line.find('\0') != std::string_view::npos) fail(number, "not a JSON object");
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    Fields value;
    if (!value.read(line)) {
      // A recording stopped in the middle of a line (a full disk, a killed program) keeps every whole line
      // before it: the torn line is left out.
      if (have_header && last_without_end && value.cut_short()) {
        recipe.cut_line = number;
        break;
      }
      fail(number, value.why());
    }
    if (!have_header) {
      if (text_field(value, "format", number) != kRecipeFormat) fail(number, "not a canvas recipe");
      const std::int64_t version = whole(value, "version", 1, INT32_MAX, number);
      if (version > kRecipeVersion)
        fail(number, "recipe version " + std::to_string(version) + " is newer than this program reads (" +
                         std::to_string(kRecipeVersion) + ")");
      const std::optional<std::string> program = text_field(value, "program", number);
      if (program != "tonecanvas" && program != "linecanvas")
        fail(number, "\"program\" is not tonecanvas or linecanvas");
      recipe.program = *program;
      recipe.ticks = whole(value, "ticks", 0, services::kTicksPerDay, number);
      if (value.find("seed_tick") != nullptr)
        recipe.seed_tick = whole(value, "seed_tick", 0, services::kTicksPerDay, number);
      have_header = true;
      continue;
    }
    if (recipe.steps) fail(number, "nothing may follow the end");
    if (value.find("steps") != nullptr) {
      for (const char* field : {"at", "key", "char", "scan"})
        if (value.find(field) != nullptr) fail(number, "a key on the end line");
      recipe.steps = static_cast<int>(whole(value, "steps", 0, kLatestStep, number));
      if (!recipe.keys.empty() && recipe.keys.back().at > *recipe.steps)
        fail(number, "the session ends at step " + std::to_string(*recipe.steps) +
                         ", before its key at step " + std::to_string(recipe.keys.back().at));
      continue;
    }
    TimedKey key;
    key.at = static_cast<int>(whole(value, "at", 0, kLatestStep, number));
    if (const std::optional<std::string> name = text_field(value, "key", number)) {
      const std::optional<Key> named = key_named(*name);
      if (!named) fail(number, "unknown key " + quoted_excerpt(*name));
      key.key = *named;
    } else {
      key.key.key.character = static_cast<std::uint8_t>(whole(value, "char", 0, 255, number));
      key.key.key.scan_code = static_cast<std::uint8_t>(whole(value, "scan", 0, 255, number));
    }
    if (!recipe.keys.empty() && key.at < recipe.keys.back().at) fail(number, "keys out of step order");
    recipe.keys.push_back(key);
  }
  if (!have_header) throw RecipeError("empty: no recipe header");
  return recipe;
}

}  // namespace recipes
