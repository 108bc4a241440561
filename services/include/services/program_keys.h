// SPDX-License-Identifier: GPL-2.0-or-later
// The keys a program acts on, as the program publishes them: for its help text, for a front that must keep
// those keys from acting on anything else (the browser's scrolling and finding), and for on-screen keys.
// Depends on the seam (platform.h) for the key event.
#pragma once

#include <span>
#include <stdexcept>
#include <string_view>

#include "services/platform.h"

namespace services {

struct ProgramKey {
  std::string_view name;    // canvas-render's name for the key: "up", ".", "enter", "space", "+", "esc"
  KeyEvent key;             // the key event a PC keyboard gives for it
  std::string_view action;  // what it does, a few words for the help text
};

// The key event of the key called `name` in `keys`, worked out while compiling: a name the list lacks does
// not compile.
consteval KeyEvent program_key(std::span<const ProgramKey> keys, std::string_view name) {
  for (const ProgramKey& k : keys)
    if (k.name == name) return k.key;
  throw std::invalid_argument("no such program key");
}

// The key of `keys` that `key` is to the program, which reads a key's character, or for a key without one
// its scan code (as poll_key gives them); null when it is none of them.
const ProgramKey* find_program_key(std::span<const ProgramKey> keys, KeyEvent key);

}  // namespace services
