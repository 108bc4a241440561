// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's character set, code page 437: how the characters a keyboard layout types (as UTF-8)
// become the key codes the programs read. Depends on nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace services {

// The code page 437 code of a Unicode character, 0 for characters outside it (and for NUL).
std::uint8_t code_page_437(char32_t character);

// Decodes the UTF-8 sequence at the start of `text` and removes it; U+FFFD for a malformed one (which removes
// the bytes up to the next that can start a sequence). `text` must not be empty.
char32_t take_code_point(std::string_view& text);

// The one character a UTF-8 text holds; 0 when it holds none, more than one, or a malformed sequence.
char32_t only_character(std::string_view text);

}  // namespace services
