// SPDX-License-Identifier: GPL-2.0-or-later
// Key names, as canvas-render's --keys list and the recipes write them, and the key events a real keyboard
// would give for them; the --keys list itself, by the step at which each key is typed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform.h"

namespace recipes {

// What typing a named key does on the keyboard: a key event, a modifier going down alone, or Ctrl+Break,
// as the virtual backend reports it.
using Key = services::InputEvent;

// The most steps (or pictures) a run takes, and so the latest step at which a key can be typed; the same
// for the command line and for a recipe.
inline constexpr int kLatestStep = 1 << 30;

// A key of the list and the step (or picture) at which it is typed; 0 is the help screen's wait.
struct TimedKey {
  Key key;
  int at = 0;
};

// The keys of a list by the step at which they are typed, each step's keys in the order given. Asked for the
// steps in order, as a run does, each step costs the same whatever the number of keys.
class KeySchedule {
 public:
  explicit KeySchedule(std::vector<TimedKey> keys);
  std::span<const TimedKey> at(int step);

 private:
  std::vector<TimedKey> keys_;
  std::size_t next_ = 0;  // the first key after the step last asked for
};

// "space", "up", "f5", "ctrl-break", "comma", or one printable character; nullopt for anything else.
std::optional<Key> key_named(std::string_view name);

// The name under which the list types a key to the same effect: the programs see a key's character, or its
// scan code when it has none. nullopt for a key no name types (a control character, an unnamed scan code).
std::optional<std::string> key_name(const Key& key);

// Parses "KEY@N,KEY@N,...". Throws std::invalid_argument with a message naming the faulty item.
std::vector<TimedKey> parse_key_list(std::string_view list);

}  // namespace recipes
