// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/gif_frames.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "services/platform.h"

namespace render {

namespace {

constexpr int kWidth = services::kScreenWidth;
constexpr int kHeight = services::kScreenHeight;
constexpr std::size_t kScreenSize = static_cast<std::size_t>(kWidth) * kHeight;

// The smallest rectangle holding every pixel in which two screens differ; empty (x1 == x0) when none does.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Rect changed(const std::uint8_t* before, const std::uint8_t* after) {
  Rect r{kWidth, kHeight, 0, 0};
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* a = before + static_cast<std::ptrdiff_t>(y) * kWidth;
    const std::uint8_t* b = after + static_cast<std::ptrdiff_t>(y) * kWidth;
    if (std::memcmp(a, b, kWidth) == 0) continue;
    int left = 0, right = kWidth;
    while (a[left] == b[left]) ++left;
    while (a[right - 1] == b[right - 1]) --right;
    r.x0 = std::min(r.x0, left);
    r.x1 = std::max(r.x1, right);
    r.y0 = std::min(r.y0, y);
    r.y1 = y + 1;
  }
  if (r.x1 == 0) return {};
  return r;
}

}  // namespace

GifFrames::GifFrames(int scale, std::function<void(const GifFrame&)> emit)
    : scale_(scale), emit_(std::move(emit)) {}

void GifFrames::frame(const std::uint8_t* pixels, int centiseconds) {
  if (has_pending_ && pending_time_ + centiseconds <= kGifLongestDelay &&
      std::memcmp(pending_.data(), pixels, kScreenSize) == 0) {
    pending_time_ += centiseconds;
    return;
  }
  if (has_pending_) emit_pending();
  pending_.assign(pixels, pixels + kScreenSize);
  pending_time_ = centiseconds;
  has_pending_ = true;
}

void GifFrames::finish() {
  if (!has_pending_ && shown_.empty()) frame(std::vector<std::uint8_t>(kScreenSize, 0).data(), 10);
  if (has_pending_) emit_pending();
}

void GifFrames::emit_pending() {
  Rect r;
  if (shown_.empty()) {
    r = {0, 0, kWidth, kHeight};
  } else {
    r = changed(shown_.data(), pending_.data());
    if (r.x1 == r.x0) r = {0, 0, 1, 1};  // a frame only to go on showing the picture: one pixel, unchanged
  }
  // Inside the rectangle, pixels that stay as they were are written in a colour no changed pixel takes,
  // marked transparent: long runs of one code, which compress to little. Only when a frame changes pixels
  // to all 16 colours does it write them as they are.
  int unchanged = -1;
  if (!shown_.empty()) {
    unsigned used = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * kWidth;
      for (std::size_t x = at + static_cast<std::size_t>(r.x0); x < at + static_cast<std::size_t>(r.x1); ++x)
        if (shown_[x] != pending_[x]) used |= 1u << pending_[x];
    }
    for (int colour = 0; colour < 16 && unchanged < 0; ++colour)
      if ((used & (1u << colour)) == 0) unchanged = colour;
  }
  const int s = scale_;
  GifFrame out;
  out.left = r.x0 * s;
  out.top = r.y0 * s;
  out.width = (r.x1 - r.x0) * s;
  out.height = (r.y1 - r.y0) * s;
  out.transparent = unchanged;
  out.centiseconds = pending_time_;
  indices_.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  std::uint8_t* o = indices_.data();
  for (int y = r.y0; y < r.y1; ++y) {
    const std::uint8_t* row = pending_.data() + static_cast<std::ptrdiff_t>(y) * kWidth;
    const std::uint8_t* before =
        shown_.empty() ? row : shown_.data() + static_cast<std::ptrdiff_t>(y) * kWidth;
    std::uint8_t* line = o;
    if (unchanged < 0) {
      for (int x = r.x0; x < r.x1; ++x) o = std::fill_n(o, s, row[x]);
    } else {
      for (int x = r.x0; x < r.x1; ++x)
        o = std::fill_n(o, s, row[x] == before[x] ? static_cast<std::uint8_t>(unchanged) : row[x]);
    }
    for (int k = 1; k < s; ++k) o = std::copy_n(line, out.width, o);
  }
  out.indices = indices_.data();
  emit_(out);
  shown_ = pending_;
  has_pending_ = false;
}

}  // namespace render
