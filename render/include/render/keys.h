// Key names of the --keys list and the key events a real keyboard would give for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform.h"

namespace render {

// What typing a named key does on the keyboard: a key event, a modifier going down alone, or Ctrl+Break,
// as the virtual backend reports it.
using Key = services::InputEvent;

// A key of the list and the step (or picture) at which it is typed; 0 is the help screen's wait.
struct TimedKey {
  Key key;
  int at = 0;
};

// "space", "up", "f5", "ctrl-break", "comma", or one printable character; nullopt for anything else.
std::optional<Key> key_named(std::string_view name);

// The name under which the list types a key to the same effect: the programs see a key's character, or its
// scan code when it has none. nullopt for a key no name types (a control character, an unnamed scan code).
std::optional<std::string> key_name(const Key& key);

// Parses "KEY@N,KEY@N,...". Throws std::invalid_argument with a message naming the faulty item.
std::vector<TimedKey> parse_key_list(std::string_view list);

}  // namespace render
