// SPDX-License-Identifier: GPL-2.0-or-later
// A contact sheet: the pictures of consecutive clock readings side by side, each the very picture a single
// render of that reading gives, with the reading written under it in the machine's 8x16 text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/render.h"

namespace render {

struct ContactSheetRequest {
  ProgramName program = ProgramName::tonecanvas;
  std::int64_t first_ticks = 0;  // the first cell's clock reading; each next cell's is one more
  int steps = 1;
  int columns = 1;
  int rows = 1;
  int scale = 1;    // each pixel a square this many pixels wide
  int threads = 0;  // runs side by side; 0: one per core this process may use
};

struct ContactSheet {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // colour indices, row by row
};

// Where cell `index` (row by row) has its picture's top left corner, and its size, at scale 1.
struct CellPlace {
  int x = 0;
  int y = 0;
};
inline constexpr int kSheetMargin = 16;  // around and between the cells
inline constexpr int kLabelHeight = 24;  // under each picture: a text row and room around it
CellPlace cell_place(int index, int columns);
// The sheet's size at scale 1.
int sheet_width(int columns);
int sheet_height(int rows);
// The clock reading of cell `index`: counted on from the first, round past midnight.
std::int64_t cell_ticks(std::int64_t first_ticks, int index);

// Runs every cell's program on up to `threads` threads and lays the sheet out. Throws
// services::RunTimeError as a single run does.
ContactSheet make_contact_sheet(const ContactSheetRequest& request);

// The number of cores this process may run on (its affinity), at least 1.
int usable_cores();

}  // namespace render
