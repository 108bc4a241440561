// SPDX-License-Identifier: GPL-2.0-or-later
// What changed between the picture shown and the next: the rectangle to redraw, and for "reduce flashing"
// (platform/calm.h) how many pixels differ in it. Both presenters redraw only that.
#pragma once

#include <cstdint>

#include "services/framebuffer.h"

namespace present {

// Rows [top, bottom) and columns [left, right); empty when top >= bottom.
struct Changed {
  int top = services::kScreenHeight;
  int bottom = 0;
  int left = services::kScreenWidth;
  int right = 0;
};

// Where the 640x480 pictures `a` and `b` differ, compared a word of 8 pixels at a time: the columns are
// rounded out to whole words.
Changed changed_rectangle(const std::uint8_t* a, const std::uint8_t* b);

// The pixels that differ between `a` and `b` within `rows`' rows.
std::int64_t changed_pixels(const std::uint8_t* a, const std::uint8_t* b, const Changed& rows);

}  // namespace present
