// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures kept until their sound is heard. The program queues a tone after drawing what belongs to it, and
// the tone sounds a while later: what the queue holds ahead, the device's buffer and the sound server's. So
// when sound is queued (Platform::sound_wanted), the picture as it stands is kept with the queue entry about
// to be appended, and the presenter shows it once that entry is heard. Between kept pictures the presenter
// holds back the live frame, whose news belong to a tone not queued yet, unless no sound has been queued
// for a while (the sound is off, or the program only draws).
//
// keep() and clear() on the program's thread; due() on the presenter's. A kept picture is a Framebuffer of
// its own, with the version the live frame had when it was kept, so the window's "did it change" test works
// across kept and live pictures alike.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "services/platform.h"

namespace sdl2_platform {

class FrameHistory {
 public:
  // Enough for the pictures whose tones are queued but not yet heard: the server's buffer (100 ms) and
  // what the queue holds ahead of a pull (up to 43 ms and two tones), in 0.3-tick tones (16.5 ms), with
  // room to spare.
  static constexpr int kPictures = 16;
  // However late the sound, a picture is never held longer than this after it was drawn.
  static constexpr std::int64_t kLongestHoldNs = 250'000'000;
  // The live frame is shown as it is once no sound has been queued for this long.
  static constexpr std::int64_t kQuietNs = 150'000'000;

  // When queue entry `sequence` is heard (CLOCK_MONOTONIC ns), or INT64_MAX while that is not known yet.
  using HeardAt = std::function<std::int64_t(std::uint64_t sequence)>;

  // Program thread: `live` as it stands belongs to entry `sequence`, about to be queued at `now_ns`.
  void keep(const services::Framebuffer& live, std::uint64_t sequence, std::int64_t now_ns);
  // Program thread: the sound stopped; nothing kept is waited for any more.
  void clear();

  // Presenter: what to show at `now_ns`: a kept picture that is due, the live frame, or null for nothing
  // new yet. `next_ns` is lowered to when to look again if something is held back.
  const services::Framebuffer* due(const services::Framebuffer& live, std::int64_t now_ns,
                                   const HeardAt& heard_at, std::int64_t& next_ns);
  // Presenter: the entry of the kept picture due() returned last.
  std::uint64_t shown_sequence() const { return shown_sequence_; }

 private:
  struct Kept {
    std::uint64_t sequence = 0;
    std::int64_t kept_ns = 0;
    bool pending = false;
  };

  std::mutex mutex_;  // over kept_, next_, last_keep_ns_; each picture's pixels under its own mutex
  std::array<Kept, kPictures> kept_{};
  // Some 5 MB: on the heap, so that a backend may live on a thread's stack.
  std::unique_ptr<services::Framebuffer[]> pictures_ = std::make_unique<services::Framebuffer[]>(kPictures);
  int next_ = 0;  // the slot the next keep() fills: the oldest
  std::int64_t last_keep_ns_ = INT64_MIN;
  std::uint64_t shown_sequence_ = 0;  // the presenter's
};

}  // namespace sdl2_platform
