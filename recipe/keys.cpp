// SPDX-License-Identifier: GPL-2.0-or-later
#include "recipe/keys.h"

#include "recipe/numbers.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace recipes {

namespace {

struct NamedKey {
  std::string_view name;
  Key key;
};

namespace scan = services::scan_code;

// Builds a plain key that carries both a character and a PC scan code; kNamedKeys and key_named
// both build their entries with it.
constexpr Key event(std::uint8_t character, std::uint8_t scan_code) {
  return {Key::Kind::key, {character, scan_code}};
}

// Keys without a character give character 0 and their PC scan code, as the keyboard watcher reports them.
const std::array kNamedKeys = {
    NamedKey{"space", event(' ', scan::kSpace)}, NamedKey{"enter", event(13, scan::kEnter)},
    NamedKey{"esc", event(27, scan::kEscape)},   NamedKey{"up", event(0, scan::kUp)},
    NamedKey{"down", event(0, scan::kDown)},     NamedKey{"left", event(0, scan::kLeft)},
    NamedKey{"right", event(0, scan::kRight)},   NamedKey{"home", event(0, scan::kHome)},
    NamedKey{"end", event(0, scan::kEnd)},       NamedKey{"pgup", event(0, scan::kPageUp)},
    NamedKey{"pgdn", event(0, scan::kPageDown)}, NamedKey{"ins", event(0, scan::kInsert)},
    NamedKey{"del", event(0, scan::kDelete)},    NamedKey{"f1", event(0, scan::kF1)},
    NamedKey{"f2", event(0, scan::kF1 + 1)},     NamedKey{"f3", event(0, scan::kF1 + 2)},
    NamedKey{"f4", event(0, scan::kF1 + 3)},     NamedKey{"f5", event(0, scan::kF1 + 4)},
    NamedKey{"f6", event(0, scan::kF1 + 5)},     NamedKey{"f7", event(0, scan::kF1 + 6)},
    NamedKey{"f8", event(0, scan::kF1 + 7)},     NamedKey{"f9", event(0, scan::kF1 + 8)},
    NamedKey{"f10", event(0, scan::kF1 + 9)},    NamedKey{"comma", event(',', scan::kComma)},
    NamedKey{"shift", Key::modifier()},          NamedKey{"ctrl-break", Key::ctrl_break()},
};

// The PC scan code of the key that types `c` on a US keyboard (with Shift where needed); 0 if none does.
std::uint8_t scan_code_of(char c) {
  // A key's scan code is its row's first code plus its place in the row. For example, 'w' is at
  // place 1 of row 1, giving 16 + 1 = 17, and '/' is at place 9 of row 3, giving 44 + 9 = 53.
  constexpr std::string_view kRows[] = {
      "`1234567890-=",  // scan codes 41, 2..13
      "qwertyuiop[]",   // 16..27
      "asdfghjkl;'",    // 30..40
      "zxcvbnm,./",     // 44..53
  };
  constexpr std::string_view kShiftedRows[] = {"~!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"", "ZXCVBNM<>?"};
  constexpr int kFirstCode[] = {1, 16, 30, 44};  // the scan code of each row's first key (row 0: see below)
  // Space and the backslash key are in none of the rows, so they are handled before the search.
  if (c == ' ') return scan::kSpace;
  if (c == '\\' || c == '|') return 43;
  for (int row = 0; row < 4; ++row) {
    // A shifted character shares its key's code: '!' is at place 1 of shifted row 0, giving 1 + 1
    // = 2, the same as '1'.
    for (const std::string_view keys : {kRows[row], kShiftedRows[row]}) {
      const std::size_t i = keys.find(c);
      if (i == std::string_view::npos) continue;
      // Row 0's count starts at 1 so that '1' (place 1) gives 2, but the key at place 0 has code
      // 41, outside that count.
      if (row == 0 && i == 0) return 41;  // the key left of 1
      return static_cast<std::uint8_t>(kFirstCode[row] + static_cast<int>(i));
    }
  }
  // Tab, other control characters and bytes above 126 are in no row and fall through to 0 here.
  return 0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// The table is searched first, so names such as "f1" or "comma" win over single-character names. A
// single character must be printable ASCII other than space: a signed char of 128 or more is
// negative and fails the test.
std::optional<Key> key_named(std::string_view name) {
  for (const NamedKey& named : kNamedKeys)
    if (named.name == name) return named.key;
  if (name.size() == 1 && name[0] > ' ' && name[0] < 127)
    return event(static_cast<std::uint8_t>(name[0]), scan_code_of(name[0]));
  return std::nullopt;
}

// Keys with a character match table entries by character alone. Other keys match by scan code, and
// only entries with character 0. So character 13 gives "enter" whatever its scan code, and a grey
// arrow's 224 with its scan code gives "up". ',' gives "comma", which parse_key_list can read
// back, since a bare ',' would split its item.
std::optional<std::string> key_name(const Key& key) {
  if (key.kind == Key::Kind::modifier) return "shift";
  if (key.kind == Key::Kind::ctrl_break) return "ctrl-break";
  // A grey cursor key's 224 counts as no character.
  constexpr std::uint8_t kGreyKeyPrefix = 224;
  const services::KeyEvent e = key.key;
  const bool has_character = e.character != 0 && !(e.character == kGreyKeyPrefix && e.scan_code != 0);
  for (const NamedKey& named : kNamedKeys) {
    if (named.key.kind != Key::Kind::key) continue;
    const services::KeyEvent n = named.key.key;
    if (has_character ? n.character == e.character : (n.character == 0 && n.scan_code == e.scan_code))
      return std::string(named.name);
  }
  if (has_character && e.character > ' ' && e.character < 127)
    return std::string(1, static_cast<char>(e.character));
  return std::nullopt;
}

// Takes items such as "a@3, enter@3". A blank list gives no keys. An empty item, as from a
// trailing comma, throws "item \"\" is not KEY@N".
std::vector<TimedKey> parse_key_list(std::string_view list) {
  std::vector<TimedKey> keys;
  if (trimmed(list).empty()) return keys;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trimmed(list.substr(0, comma));
    std::string quoted = "\"";
    quoted.append(item).append("\"");
    // The last '@' separates the step, so that "@" itself can be typed ("@@2").
    const std::size_t at = item.rfind('@');
    // "@5" has no key name and is refused. In "@@2" the last '@' is at 1, giving the name "@" and
    // step 2.
    if (at == std::string_view::npos || at == 0)
      throw std::invalid_argument("item " + quoted + " is not KEY@N");
    const std::string_view name = item.substr(0, at);
    const std::string_view step = item.substr(at + 1);
    TimedKey timed;
    try {
      timed.at = static_cast<int>(parse_whole_number(step, 0, kLatestStep));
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
    list.remove_prefix(comma + 1);
  }
  return keys;
}

// The sort is stable, so keys sharing a step keep their given order, and at() returns them in that
// order.
KeySchedule::KeySchedule(std::vector<TimedKey> keys) : keys_(std::move(keys)) {
  // Steps in order; the keys of one step in the order given.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const TimedKey& a, const TimedKey& b) { return a.at < b.at; });
}

// next_ is expected to be the first key at or after `step`. For keys at steps 1, 1 and 3, at(1)
// returns the first two keys and sets next_ to 2. at(2) then finds next_ already in place and
// returns nothing. at(3) returns the third key. A later at(1) is not in place, so lower_bound
// moves next_ back to 0.
std::span<const TimedKey> KeySchedule::at(int step) {
  // Steps come in order, so the next step's keys begin where the last step's ended; any other step is found
  // by halving.
  const bool found =
      (next_ == keys_.size() || keys_[next_].at >= step) && (next_ == 0 || keys_[next_ - 1].at < step);
  if (!found)
    next_ = static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), step,
                                                      [](const TimedKey& k, int s) { return k.at < s; }) -
                                     keys_.begin());
  const std::size_t first = next_;
  while (next_ < keys_.size() && keys_[next_].at == step) ++next_;
  return std::span<const TimedKey>(keys_).subspan(first, next_ - first);
}

}  // namespace recipes
