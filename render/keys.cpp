/*
 * Turns a key list such as "space@0, a@12, f1@40" into timed key events, in the order the items
 * are written. parse_key_list splits the list at commas, trims each item, splits it at its last
 * '@' into a name and a step, and reads the step as a whole number. key_named looks the name up in
 * a table of named keys, or takes a single printable character with the scan code of its key on a
 * US keyboard. Any item that cannot be read throws std::invalid_argument quoting that item.
 */
#include "render/keys.h"

#include "render/numbers.h"

#include <array>
#include <climits>
#include <stdexcept>

namespace render {

namespace {

// A name as the list spells it and the key it stands for; a comma is named "comma" because a bare
// ',' would be read as the separator between items.
struct NamedKey {
  std::string_view name;
  Key key;
};

// An event key carries a character and a scan code; the modifier and ctrl_break kinds in the table
// carry an empty payload instead.
constexpr Key event(std::uint8_t character, std::uint8_t scan_code) {
  return {Key::Kind::event, {character, scan_code}};
}

// Keys without a character give character 0 and their PC scan code, as the keyboard watcher reports them.
const std::array kNamedKeys = {
    NamedKey{"space", event(' ', 57)},
    NamedKey{"enter", event(13, 28)},
    NamedKey{"esc", event(27, 1)},
    NamedKey{"up", event(0, 72)},
    NamedKey{"down", event(0, 80)},
    NamedKey{"left", event(0, 75)},
    NamedKey{"right", event(0, 77)},
    NamedKey{"home", event(0, 71)},
    NamedKey{"end", event(0, 79)},
    NamedKey{"pgup", event(0, 73)},
    NamedKey{"pgdn", event(0, 81)},
    NamedKey{"ins", event(0, 82)},
    NamedKey{"del", event(0, 83)},
    NamedKey{"f1", event(0, 59)},
    NamedKey{"f2", event(0, 60)},
    NamedKey{"f3", event(0, 61)},
    NamedKey{"f4", event(0, 62)},
    NamedKey{"f5", event(0, 63)},
    NamedKey{"f6", event(0, 64)},
    NamedKey{"f7", event(0, 65)},
    NamedKey{"f8", event(0, 66)},
    NamedKey{"f9", event(0, 67)},
    NamedKey{"f10", event(0, 68)},
    NamedKey{"comma", event(',', 51)},
    NamedKey{"shift", {Key::Kind::modifier, {}}},
    NamedKey{"ctrl-break", {Key::Kind::ctrl_break, {}}},
};

// The PC scan code of the key that types `c` on a US keyboard (with Shift where needed); 0 if none does.
std::uint8_t scan_code_of(char c) {
  constexpr std::string_view kRows[] = {
      "`1234567890-=",  // scan codes 41, 2..13
      "qwertyuiop[]",   // 16..27
      "asdfghjkl;'",    // 30..40
      "zxcvbnm,./",     // 44..53
  };
  constexpr std::string_view kShiftedRows[] = {"~!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"", "ZXCVBNM<>?"};
  // Row 0 starts at 1 so that '1', at index 1, gives 2; its index 0 is the backtick, which would
  // then give 1 and is handled apart. Example: 'e' is at index 2 of row 1, so 16 + 2 = 18.
  constexpr int kFirstCode[] = {1, 16, 30, 44};  // the scan code of each row's first key (row 0: see below)
  if (c == ' ') return 57;
  // Backslash and '|' are not in the rows above, so they are answered first with their own code.
  if (c == '\\' || c == '|') return 43;
  for (int row = 0; row < 4; ++row) {
    // The shifted row is searched with the same indices, so 'E' gives the same code as 'e' (18)
    // and '!' the same as '1' (2).
    for (const std::string_view keys : {kRows[row], kShiftedRows[row]}) {
      const std::size_t i = keys.find(c);
      if (i == std::string_view::npos) continue;
      if (row == 0 && i == 0) return 41;  // the key left of 1
      return static_cast<std::uint8_t>(kFirstCode[row] + static_cast<int>(i));
    }
  }
  // Reached by characters that no row holds.
  return 0;
}

// Only spaces and tabs are trimmed, so any other white space stays part of a name or a step.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Named keys are tried before single characters, so a one-letter name in the table would win over
// its character.
std::optional<Key> key_named(std::string_view name) {
  for (const NamedKey& named : kNamedKeys)
    if (named.name == name) return named.key;
  // Space is excluded here because it has its own name, and bytes outside printable ASCII are
  // refused with no key.
  if (name.size() == 1 && name[0] > ' ' && name[0] < 127)
    return event(static_cast<std::uint8_t>(name[0]), scan_code_of(name[0]));
  return std::nullopt;
}

std::vector<TimedKey> parse_key_list(std::string_view list) {
  std::vector<TimedKey> keys;
  // Only a wholly blank list gives no keys; an empty item, as in "a@1,," or a trailing comma, has
  // no '@' and throws.
  if (trimmed(list).empty()) return keys;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trimmed(list.substr(0, comma));
    std::string quoted = "\"";
    quoted.append(item).append("\"");
    // The last '@' separates the step, so that "@" itself can be typed ("@@2").
    const std::size_t at = item.rfind('@');
    // at == 0 means nothing stands before the '@'. "@@2" has its last '@' at index 1, so its name
    // is "@" and its step 2.
    if (at == std::string_view::npos || at == 0)
      throw std::invalid_argument("item " + quoted + " is not KEY@N");
    const std::string_view name = item.substr(0, at);
    const std::string_view step = item.substr(at + 1);
    TimedKey timed;
    try {
      // A step may be 0 up to INT_MAX; the number's own error is passed on with the item quoted in
      // front of it.
      timed.at = static_cast<int>(parse_whole_number(step, 0, INT_MAX));
    } catch (const NumberError& error) {
      std::string message = "item ";
      message.append(quoted).append(": ").append(error.what());
      throw std::invalid_argument(message);
    }
    const std::optional<Key> key = key_named(name);
    if (!key) throw std::invalid_argument("unknown key name \"" + std::string(name) + "\" in item " + quoted);
    timed.key = *key;
    keys.push_back(timed);
    if (comma == std::string_view::npos) break;
    // Items are kept as written: steps are neither sorted nor checked for repeats.
    list.remove_prefix(comma + 1);
  }
  return keys;
}

}  // namespace render
