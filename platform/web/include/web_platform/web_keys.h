// The browser's keyboard events translated into the machine's key reports, as the desktop backend makes
// them: the character the user's layout typed (KeyboardEvent.key), the PC scan code of the key's place
// (KeyboardEvent.code) for keys without a character, Ctrl+Pause as Ctrl+Break. Plain C++, so that it is
// checked natively too.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/platform.h"

namespace web_platform {

struct KeyModifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

struct KeyReport {
  enum class Kind {
    none,   // the browser's own key (F11): nothing for the program
    typed,  // key_typed(key)
    down,   // key_down(): a key without a key event
    ctrl_break,
  };
  Kind kind = Kind::none;
  services::KeyEvent key{};
  // The page should keep the browser's default action from happening: only for keys the programs use.
  bool program_key = false;

  bool operator==(const KeyReport&) const = default;
};

// A keydown: `code` and `key` as KeyboardEvent gives them.
KeyReport translate_key(std::string_view code, std::string_view key, KeyModifiers modifiers);

// The PC set-1 scan code of a KeyboardEvent.code, 0 for keys that have none here.
std::uint8_t pc_scan_code(std::string_view code);

}  // namespace web_platform
