// SPDX-License-Identifier: GPL-2.0-or-later
// "Reduce flashing" for the presenters (the page's setting, the desktop's --calm): while more than a quarter
// of the screen changes from one shown picture to the next, at most three new pictures a second are shown.
// Only what is shown is thinned out: the program runs, draws and sounds exactly as it would, and small
// changes (a rectangle, a line) are shown as they come.
#pragma once

#include <cstdint>

#include "services/platform.h"

namespace platform {

class CalmPresentation {
 public:
  static constexpr std::int64_t kLargeChange = services::kScreenWidth * services::kScreenHeight / 4;
  static constexpr std::int64_t kLargeChangePeriodNs = 1'000'000'000 / 3;

  void set_on(bool on) { on_ = on; }
  bool on() const { return on_; }

  // Whether a picture that differs from the shown one in `changed_pixels` may be shown at `now_ns`. A
  // large change that is let through starts the next period.
  bool may_show(std::int64_t changed_pixels, std::int64_t now_ns) {
    if (!on_ || changed_pixels <= kLargeChange) return true;
    if (shown_large_ && now_ns - last_large_ns_ < kLargeChangePeriodNs) return false;
    shown_large_ = true;
    last_large_ns_ = now_ns;
    return true;
  }

  // When a large change held back now may be shown.
  std::int64_t next_large_ns() const { return last_large_ns_ + kLargeChangePeriodNs; }

  // The pixels of one row that differ between `a` and `b`.
  static std::int64_t changed_in_row(const std::uint8_t* a, const std::uint8_t* b) {
    std::int64_t changed = 0;
    for (int x = 0; x < services::kScreenWidth; ++x) changed += a[x] != b[x] ? 1 : 0;
    return changed;
  }

 private:
  bool on_ = false;
  bool shown_large_ = false;
  std::int64_t last_large_ns_ = 0;
};

}  // namespace platform
