// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/deferred_paint.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace services {

namespace {
// Records filled rectangles and, at settle, paints only the parts a later fill has not covered.
// fill appends a rectangle to fills_. settle walks fills_ from newest to oldest, and
// paint_uncovered sets only pixels whose bit in the painted_ mask is still clear, so each pixel
// keeps its last colour. open_blocks_ and blocks_left_ track 64-pixel-by-8-row blocks, so full
// blocks are skipped and the walk stops once every block is full.
constexpr std::uint16_t kAllBlocks = (1u << (kScreenWidth / 64)) - 1;
constexpr std::uint64_t kFullWord = ~std::uint64_t{0};

// Bits low..high of a word, 0 <= low <= high <= 63.
std::uint64_t bits(int low, int high) {
  // Shifting a 64-bit value by 64 is undefined, so high 63 takes the full word; for example,
  // bits(2, 4) is 0b11100.
  const std::uint64_t up_to_high = high == 63 ? kFullWord : (std::uint64_t{1} << (high + 1)) - 1;
  return up_to_high & ~((std::uint64_t{1} << low) - 1);
}
}  // namespace

// The room for every fill kept is taken once: growing it would copy the fills and hold the old room
// meanwhile, so that a long run would take more memory than a short one.
DeferredPaint::DeferredPaint(Framebuffer& frame) : frame_(frame) {
  fills_.reserve(kMostFills);
}

void DeferredPaint::fill(int x_low, int x_high, int y_low, int y_high, std::uint8_t colour) noexcept {
  // Nothing before a fill of the whole screen can show.
  if (x_low == 0 && y_low == 0 && x_high == kScreenWidth - 1 && y_high == kScreenHeight - 1) fills_.clear();
  // When the store is full, settling first paints everything so far, so the new fill still lands
  // on top of the older ones.
  if (fills_.size() == kMostFills) settle();
  fills_.push_back({static_cast<std::int16_t>(x_low), static_cast<std::int16_t>(x_high),
                    static_cast<std::int16_t>(y_low), static_cast<std::int16_t>(y_high), colour});
}

void DeferredPaint::settle() noexcept {
  if (fills_.empty()) return;
  painted_.fill(0);
  open_blocks_.fill(kAllBlocks);
  blocks_left_ = kBands * kWordsPerRow;
  // Once every block is full, no older fill can show, so the walk ends early.
  for (auto fill = fills_.rbegin(); fill != fills_.rend() && blocks_left_ > 0; ++fill) paint_uncovered(*fill);
  fills_.clear();
}

void DeferredPaint::paint_uncovered(const Fill& fill) noexcept {
  const int word_low = fill.x_low / 64;
  const int word_high = fill.x_high / 64;
  // Marks the word columns the fill touches; for example, x 100..200 covers words 1..3.
  const auto in_fill = static_cast<std::uint16_t>(bits(word_low, word_high));
  for (int band = fill.y_low / kBlockRows; band <= fill.y_high / kBlockRows; ++band) {
    std::uint16_t open = open_blocks_[static_cast<std::size_t>(band)] & in_fill;
    if (open == 0) continue;
    const int band_top = band * kBlockRows;
    const int y_low = std::max<int>(fill.y_low, band_top);
    const int y_high = std::min<int>(fill.y_high, band_top + kBlockRows - 1);
    while (open != 0) {
      const int word = std::countr_zero(open);
      open = static_cast<std::uint16_t>(open & (open - 1));
      const std::uint64_t wanted =
          bits(word == word_low ? fill.x_low % 64 : 0, word == word_high ? fill.x_high % 64 : 63);
      for (int y = y_low; y <= y_high; ++y) {
        std::uint64_t& painted = painted_[static_cast<std::size_t>(y * kWordsPerRow + word)];
        std::uint64_t left = wanted & ~painted;
        if (left == 0) continue;
        painted |= left;
        std::uint8_t* row = frame_.pixels.data() + y * kScreenWidth + word * 64;
        while (left != 0) {
          const int start = std::countr_zero(left);
          // The unpainted run starting at bit start gets one memset.
          const int length = std::countr_one(left >> start);
          std::memset(row + start, fill.colour, static_cast<std::size_t>(length));
          left &= ~bits(start, start + length - 1);
        }
      }
      // A block closes only when all 8 of its rows are fully painted in that word.
      bool full = true;
      for (int y = band_top; y < band_top + kBlockRows && full; ++y)
        full = painted_[static_cast<std::size_t>(y * kWordsPerRow + word)] == kFullWord;
      if (full) {
        open_blocks_[static_cast<std::size_t>(band)] &= static_cast<std::uint16_t>(~(1u << word));
        --blocks_left_;
      }
    }
  }
}

}  // namespace services
