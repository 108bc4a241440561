// The machine's character set, code page 437: how the backends turn the characters a keyboard layout
// types into the key codes the programs read. Depends on nothing.
#pragma once

#include <cstdint>

namespace services {

// The code page 437 code of a Unicode character, 0 for characters outside it (and for NUL).
std::uint8_t code_page_437(char32_t character);

}  // namespace services
