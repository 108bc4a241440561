// SPDX-License-Identifier: GPL-2.0-or-later
// Checks shared by the tests, the benchmarks and the fuzz targets: what a text cell shows, whether a frame
// holds only palette colours, and which run-time error an operation stops with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "services/platform.h"

namespace test_support {

// The screen's pixels, as the framebuffer holds them.
using Pixels = decltype(services::Framebuffer::pixels);

// The text cell at (row, column), both from 1, holds `code`'s glyph in `colour` on colour 0, pixel for pixel.
bool cell_shows_glyph(const Pixels& pixels, int row, int column, std::uint8_t code, int colour);

// Every pixel holds a colour index 0..15.
bool only_palette_colours(const Pixels& pixels);
// Every pixel of rows [first_row, last_row] is colour 0.
bool rows_blank(const Pixels& pixels, int first_row = 0, int last_row = services::kScreenHeight - 1);

// The number of the run-time error `operation` stops with (services::RunTimeError), or nullopt when it
// returns. Any other exception passes through.
std::optional<int> run_time_error_of(const std::function<void()>& operation);

}  // namespace test_support
