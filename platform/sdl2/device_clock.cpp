// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/device_clock.h"

#include <algorithm>
#include <climits>

#include "services/platform.h"

namespace sdl2_platform {

using services::Int128;
using services::kNanosPerSecond;

void DeviceClock::opened(int rate, std::int64_t frames) {
  rate_ = rate;
  frames_ = frames;
  first_frame_ = frames;
  pulled_ = false;
}

std::int64_t DeviceClock::span_ns(std::int64_t frames) const {
  return static_cast<std::int64_t>(static_cast<Int128>(frames) * kNanosPerSecond / rate_);
}

void DeviceClock::pulled(std::int64_t now_ns, std::int64_t frames) noexcept {
  // Had the device started at `start`, it would have played everything given so far by now - (the given
  // frames' time) + start; coming now, this pull shows the start was at least that late.
  const std::int64_t latest_start = now_ns - span_ns(frames_ - first_frame_);
  if (!pulled_) {
    pulled_ = true;
    first_pull_ns_ = now_ns;
    start_ns_ = latest_start;
  } else if (latest_start > start_ns_) {
    const std::int64_t late = latest_start - start_ns_;
    if (late > kUnderrunNs && now_ns - first_pull_ns_ > kStartupNs) {
      ++underruns_;
      underrun_ns_ += late;
    }
    start_ns_ = latest_start;
  }
  last_pull_ns_ = now_ns;
  frames_ += frames;
}

std::int64_t DeviceClock::frames_due(std::int64_t now_ns) const {
  if (!pulled_ || now_ns <= last_pull_ns_) return frames_;
  return frames_ +
         static_cast<std::int64_t>(static_cast<Int128>(now_ns - last_pull_ns_) * rate_ / kNanosPerSecond);
}

std::int64_t DeviceClock::play_time_ns(std::int64_t frame) const {
  if (!pulled_) return INT64_MIN;
  return start_ns_ + span_ns(frame - first_frame_);
}

std::int64_t DeviceClock::frames_ahead(std::int64_t now_ns) const {
  if (!pulled_) return 0;
  const std::int64_t playing =
      first_frame_ +
      static_cast<std::int64_t>(static_cast<Int128>(now_ns - start_ns_) * rate_ / kNanosPerSecond);
  return std::max<std::int64_t>(0, frames_ - playing);
}

}  // namespace sdl2_platform
