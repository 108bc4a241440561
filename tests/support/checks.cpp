// SPDX-License-Identifier: GPL-2.0-or-later
#include "test_support/checks.h"

#include <cstring>

#include "services/glyphs.h"
#include "services/machine.h"

namespace test_support {

using services::kScreenWidth;

bool cell_shows_glyph(const Pixels& pixels, int row, int column, std::uint8_t code, int colour) {
  for (int r = 0; r < services::kGlyphHeight; ++r) {
    const std::uint8_t* cell = pixels.data() + ((row - 1) * services::kGlyphHeight + r) * kScreenWidth +
                               (column - 1) * services::kGlyphWidth;
    for (int i = 0; i < services::kGlyphWidth; ++i) {
      const int want = (services::kGlyphs[code][r] & (0x80u >> i)) ? colour : 0;
      if (cell[i] != want) return false;
    }
  }
  return true;
}

// Eight pixels at a time, and without the address checks of a sanitizer build (the reads stay inside the
// array): the fuzz targets make these checks after every input, and a whole frame then costs microseconds.
#define CANVAS_UNCHECKED_READS __attribute__((no_sanitize("address", "undefined")))

CANVAS_UNCHECKED_READS bool only_palette_colours(const Pixels& pixels) {
  std::uint64_t high_bits = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, pixels.data() + i, 8);
    high_bits |= word;
  }
  return (high_bits & 0xF0F0F0F0F0F0F0F0u) == 0;
}

CANVAS_UNCHECKED_READS bool rows_blank(const Pixels& pixels, int first_row, int last_row) {
  std::uint64_t any = 0;
  const std::size_t begin = static_cast<std::size_t>(first_row) * kScreenWidth;
  const std::size_t end = static_cast<std::size_t>(last_row + 1) * kScreenWidth;
  for (std::size_t i = begin; i < end; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, pixels.data() + i, 8);
    any |= word;
  }
  return any == 0;
}

std::optional<int> run_time_error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const services::RunTimeError& e) {
    return e.number();
  }
  return std::nullopt;
}

}  // namespace test_support
