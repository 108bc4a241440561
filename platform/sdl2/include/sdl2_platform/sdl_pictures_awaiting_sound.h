// SPDX-License-Identifier: GPL-2.0-or-later
// The window's pictures kept until their sound is heard (present::PicturesInStep decides when; this keeps
// their pixels, sixteen places, each picture a place of its own).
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

#include "present/pictures_in_step.h"
#include "services/platform.h"

namespace sdl2_platform {

class SdlPicturesAwaitingSound {
 public:
  // Enough for the pictures whose tones are queued but not yet heard: the server's buffer (100 ms) and
  // what the queue holds ahead of a pull (up to 43 ms and two tones), in 0.3-tick tones (16.5 ms), with
  // room to spare.
  static constexpr int kPictures = 16;

  // When queue entry `sequence` is heard (CLOCK_MONOTONIC ns), or INT64_MAX while that is not known yet.
  using HeardAt = present::PicturesInStep::HeardAt;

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
  std::mutex mutex_;  // over rule_; each picture's pixels under its own mutex
  present::PicturesInStep rule_{kPictures, 0};
  // Some 5 MB: on the heap, so that a backend may live on a thread's stack.
  std::unique_ptr<services::Framebuffer[]> pictures_ = std::make_unique<services::Framebuffer[]>(kPictures);
  std::uint64_t shown_sequence_ = 0;  // the presenter's
};

}  // namespace sdl2_platform
