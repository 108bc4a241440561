// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's keyboard events handed to the machine's PC keyboard (services/pc_keyboard.h): each key by its
// place (KeyboardEvent.code), with the character the user's layout typed (KeyboardEvent.key). Plain C++, so
// that it is checked natively too.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "services/pc_keyboard.h"
#include "services/platform.h"
#include "services/program_keys.h"

namespace web_platform {

using services::KeyModifiers;

struct KeyReport {
  enum class Kind {
    none,   // the browser's own key (F11): nothing for the program
    typed,  // key_typed(key)
    down,   // key_down(): a key without a key event
    ctrl_break,
  };
  Kind kind = Kind::none;
  services::KeyEvent key{};
  // The page should keep the browser's default action from happening: only for the program's own keys and
  // Ctrl+Break.
  bool program_key = false;

  bool operator==(const KeyReport&) const = default;
};

// A keydown: `code` and `key` as KeyboardEvent gives them; `program_keys`, the keys the running program acts
// on (its published list).
KeyReport translate_key(std::string_view code, std::string_view key, KeyModifiers modifiers,
                        std::span<const services::ProgramKey> program_keys);

// `keys` as a JSON array of objects {"name", "character", "scan_code", "action"}, for the page.
std::string program_keys_json(std::span<const services::ProgramKey> keys);

// The place on the PC keyboard of a KeyboardEvent.code, PcKey::none for keys it lacks.
services::PcKey pc_key(std::string_view code);

}  // namespace web_platform
