// SPDX-License-Identifier: GPL-2.0-or-later
// What the program can know of a sound device's clock from the device's pulls alone: when each came and how
// many frames it took. The device plays at its rate from when it started; a pull that comes later than the
// frames already given could last means the device ran dry meanwhile (an underrun) and played silence of
// its own, and everything after comes out that much later. From the same record: where the source would be
// now had the device gone on pulling (to start a stopped device again in step), and when a frame of the
// source is played.
//
// Owned by the device's thread while the device runs; by the program's thread while it is closed (SDL's
// closing of the device orders the two). All times are CLOCK_MONOTONIC nanoseconds.
#pragma once

#include <cstdint>

namespace sdl2_platform {

class DeviceClock {
 public:
  // Slower pulls than this are counted as underruns; anything less may be the device's clock running a
  // little slower than ours, and only moves the estimate.
  static constexpr std::int64_t kUnderrunNs = 2'000'000;
  // A device starting up fills its buffer in a burst and starts playing a moment later: pulls this soon
  // after the first only set the estimate.
  static constexpr std::int64_t kStartupNs = 100'000'000;

  // A device was opened at `rate`; the source has had `frames` pulled from it so far (by earlier devices or
  // catching up), which is where this device begins.
  void opened(int rate, std::int64_t frames);
  // A pull of `frames` at `now_ns`, before the source makes them.
  void pulled(std::int64_t now_ns, std::int64_t frames) noexcept;

  // Frames pulled from the source so far.
  std::int64_t frames() const { return frames_; }
  // Where the source would be at `now_ns` had the device gone on pulling at its rate after its last pull;
  // at least frames().
  std::int64_t frames_due(std::int64_t now_ns) const;
  // When the device plays source frame `frame` (or played it), by its pulls so far; INT64_MIN before the
  // first pull.
  std::int64_t play_time_ns(std::int64_t frame) const;
  // Frames between the last pull's end and what the device plays at `now_ns`: what it holds unplayed.
  std::int64_t frames_ahead(std::int64_t now_ns) const;

  // Underruns seen since the process started, and the silence they cost in total, in nanoseconds.
  std::int64_t underruns() const { return underruns_; }
  std::int64_t underrun_ns() const { return underrun_ns_; }

 private:
  std::int64_t span_ns(std::int64_t frames) const;

  int rate_ = 48000;
  std::int64_t frames_ = 0;       // pulled from the source in all
  std::int64_t first_frame_ = 0;  // where the open device began
  std::int64_t first_pull_ns_ = 0;
  std::int64_t last_pull_ns_ = 0;
  bool pulled_ = false;  // the open device has pulled at least once
  // The time the device would have played first_frame_: the latest start with which no pull came after
  // the device ran dry. Underruns move it on.
  std::int64_t start_ns_ = 0;
  std::int64_t underruns_ = 0;
  std::int64_t underrun_ns_ = 0;
};

}  // namespace sdl2_platform
