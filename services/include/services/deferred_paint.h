// SPDX-License-Identifier: GPL-2.0-or-later
// Painting put off until the picture is looked at, for a run in which only the last picture counts (a
// replay to its end). The screen services hand it each filled rectangle of pixels instead of filling it;
// when the frame is read (settle), the rectangles are painted from the last back to the first over a mask
// of the pixels already painted, so that each pixel is painted once, with the last colour given it.
// Anything else the services draw (text, a slanted line) settles first and draws as usual, and a rectangle
// that covers the whole screen forgets everything before it. Only for a program that never reads pixels
// back, and only while nothing looks at the pictures before the last.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "services/framebuffer.h"

namespace services {

class DeferredPaint {
 public:
  explicit DeferredPaint(Framebuffer& frame);
  DeferredPaint(const DeferredPaint&) = delete;
  DeferredPaint& operator=(const DeferredPaint&) = delete;

  // Pixels x_low..x_high of rows y_low..y_high, all on the screen, in `colour`.
  // Neither allocates (the room for the fills is taken at the start) nor throws.
  void fill(int x_low, int x_high, int y_low, int y_high, std::uint8_t colour) noexcept;
  // Paints what was put off into the frame; afterwards the frame stands as if everything had been painted.
  void settle() noexcept;

 private:
  struct Fill {
    std::int16_t x_low, x_high, y_low, y_high;
    std::uint8_t colour;
  };
  // 64 pixels of a row are one word of the mask; a block is one word in each of 8 rows.
  static constexpr int kWordsPerRow = kScreenWidth / 64;
  static constexpr int kBlockRows = 8;
  static constexpr int kBands = kScreenHeight / kBlockRows;
  // Fills kept before they are settled, so that memory stays bounded however long the run.
  static constexpr std::size_t kMostFills = std::size_t{1} << 18;

  void paint_uncovered(const Fill& fill) noexcept;

  Framebuffer& frame_;
  std::vector<Fill> fills_;
  std::array<std::uint64_t, kScreenHeight * kWordsPerRow> painted_{};  // a bit per pixel painted
  std::array<std::uint16_t, kBands> open_blocks_{};                    // per band, a bit per block not full
  int blocks_left_ = 0;
};

}  // namespace services
