// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/contact_sheet.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "recipe/keys.h"
#include "services/clock_random.h"
#include "services/framebuffer.h"
#include "services/glyphs.h"

namespace render {

namespace {

constexpr std::uint8_t kSheetColour = 8;  // dark grey: the pictures' black edges stay visible
constexpr std::uint8_t kLabelColour = 15;

// Centres the text on centre_x by starting half its pixel width to the left: with glyphs
// kGlyphWidth wide, four characters start at centre_x minus 2*kGlyphWidth. Each glyph row is a
// byte read from its top bit as the leftmost column. Coordinates are at scale 1, so labels go in
// before scaled().
void draw_label(ContactSheet& sheet, const std::string& text, int centre_x, int top) {
  int x = centre_x - static_cast<int>(text.size()) * services::kGlyphWidth / 2;
  for (const char c : text) {
    const auto& glyph = services::kGlyphs[static_cast<unsigned char>(c)];
    for (int row = 0; row < services::kGlyphHeight; ++row)
      for (int column = 0; column < services::kGlyphWidth; ++column)
        if (glyph[row] & (0x80 >> column))
          sheet.pixels[static_cast<std::size_t>(top + row) * static_cast<std::size_t>(sheet.width) +
                       static_cast<std::size_t>(x + column)] = kLabelColour;
    x += services::kGlyphWidth;
  }
}

// Nearest-neighbour enlargement: big pixel (x, y) takes source pixel (x/scale, y/scale), so at
// scale 2 pixel (5, 3) reads (2, 1). Scale 1 returns an unchanged copy.
ContactSheet scaled(const ContactSheet& sheet, int scale) {
  if (scale == 1) return sheet;
  ContactSheet big{sheet.width * scale, sheet.height * scale, {}};
  big.pixels.resize(static_cast<std::size_t>(big.width) * static_cast<std::size_t>(big.height));
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x)
      big.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(big.width) +
                 static_cast<std::size_t>(x)] =
          sheet.pixels[static_cast<std::size_t>(y / scale) * static_cast<std::size_t>(sheet.width) +
                       static_cast<std::size_t>(x / scale)];
  return big;
}

}  // namespace

// Cells fill row by row: index 5 with 3 columns is column 2, row 1. Each row step also includes
// the label strip under the picture.
CellPlace cell_place(int index, int columns) {
  const int column = index % columns, row = index / columns;
  return {kSheetMargin + column * (services::kScreenWidth + kSheetMargin),
          kSheetMargin + row * (services::kScreenHeight + kLabelHeight + kSheetMargin)};
}

int sheet_width(int columns) {
  return kSheetMargin + columns * (services::kScreenWidth + kSheetMargin);
}

int sheet_height(int rows) {
  return kSheetMargin + rows * (services::kScreenHeight + kLabelHeight + kSheetMargin);
}

// Wraps modulo kTicksPerDay + 1, so the cell after a reading of kTicksPerDay reads 0.
std::int64_t cell_ticks(std::int64_t first_ticks, int index) {
  return (first_ticks + index) % (services::kTicksPerDay + 1);
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the cores this process may use; hardware_concurrency is the
  // fallback, and it can report 0, hence the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

ContactSheet make_contact_sheet(const ContactSheetRequest& request) {
  const int cells = request.columns * request.rows;
  std::vector<Screen> pictures(static_cast<std::size_t>(cells));
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  // Each thread claims the next unclaimed cell through the atomic counter until it passes `cells`.
  // Every cell writes only its own slot of `pictures`, so no lock guards them. On an exception the
  // first one is kept and `next` jumps to `cells`, so no thread starts another run.
  auto work = [&] {
    for (int i = next++; i < cells; i = next++) {
      try {
        RunRequest run_request;
        run_request.program = request.program;
        run_request.ticks = cell_ticks(request.first_ticks, i);
        run_request.steps = request.steps;
        run_request.keys = recipes::parse_key_list("space@0");
        pictures[static_cast<std::size_t>(i)] = run(run_request).screen;
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = cells;
      }
    }
  };
  // A request of 0 threads uses one per usable core, but never more threads than cells. The
  // calling thread works too, so the pool starts at t = 1.
  const int threads = std::clamp(request.threads > 0 ? request.threads : usable_cores(), 1, cells);
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  // Rethrown only after every thread has joined, so no worker still uses this function's locals.
  if (failure) std::rethrow_exception(failure);

  ContactSheet sheet{sheet_width(request.columns), sheet_height(request.rows), {}};
  // The background colour fills the margins and label strips; pictures are then copied over it row
  // by row.
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height),
                      kSheetColour);
  for (int i = 0; i < cells; ++i) {
    const CellPlace place = cell_place(i, request.columns);
    const Screen& picture = pictures[static_cast<std::size_t>(i)];
    for (int y = 0; y < services::kScreenHeight; ++y)
      std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(y) * services::kScreenWidth,
                  services::kScreenWidth,
                  sheet.pixels.begin() + static_cast<std::ptrdiff_t>(place.y + y) * sheet.width + place.x);
    // The label is the cell's clock reading, centred under its picture and vertically within the
    // label strip.
    draw_label(sheet, std::to_string(cell_ticks(request.first_ticks, i)),
               place.x + services::kScreenWidth / 2,
               place.y + services::kScreenHeight + (kLabelHeight - services::kGlyphHeight) / 2);
  }
  return scaled(sheet, request.scale);
}

}  // namespace render
