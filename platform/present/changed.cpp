// SPDX-License-Identifier: GPL-2.0-or-later
#include "present/changed.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/calm.h"

namespace present {

namespace {

constexpr int kWords = services::kScreenWidth / 8;

// Copies the 8 bytes rather than casting the pointer, so a row needs no 8-byte alignment.
std::uint64_t word(const std::uint8_t* row, int i) {
  std::uint64_t w;
  std::memcpy(&w, row + 8 * i, 8);
  return w;
}

}  // namespace

Changed changed_rectangle(const std::uint8_t* a, const std::uint8_t* b) {
  Changed c;
  for (int y = 0; y < services::kScreenHeight; ++y) {
    const std::uint8_t* row_a = a + static_cast<std::size_t>(y) * services::kScreenWidth;
    const std::uint8_t* row_b = b + static_cast<std::size_t>(y) * services::kScreenWidth;
    int first = 0;
    while (first < kWords && word(row_a, first) == word(row_b, first)) ++first;
    // A row with no differing word leaves the rectangle as it is.
    if (first == kWords) continue;
    // The backward scan needs no lower bound: word `first` differs, so it stops there at the
    // latest.
    int last = kWords - 1;
    while (word(row_a, last) == word(row_b, last)) --last;
    c.top = std::min(c.top, y);
    // Rows are scanned top down, so the last changed row sets bottom.
    c.bottom = y + 1;
    c.left = std::min(c.left, 8 * first);
    // For example, words 2 through 5 differing give columns 16 to 48.
    c.right = std::max(c.right, 8 * last + 8);
  }
  return c;
}

std::int64_t changed_pixels(const std::uint8_t* a, const std::uint8_t* b, const Changed& rows) {
  std::int64_t count = 0;
  // Only the rows are used; an empty Changed (top >= bottom) counts 0.
  for (int y = rows.top; y < rows.bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * services::kScreenWidth;
    count += platform::CalmPresentation::changed_in_row(a + row, b + row);
  }
  return count;
}

}  // namespace present
