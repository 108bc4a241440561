// SPDX-License-Identifier: GPL-2.0-or-later
// The 8x16 glyphs of the PC character set (code page 437), all 256 codes. Row by row from the top; in each
// row byte the most significant bit is the leftmost pixel. The table is generated at build time.
#pragma once

#include <cstdint>

namespace services {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

extern const std::uint8_t kGlyphs[256][16];

}  // namespace services
