// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/frame_history.h"

#include <algorithm>

namespace sdl2_platform {

void FrameHistory::keep(const services::Framebuffer& live, std::uint64_t sequence, std::int64_t now_ns) {
  int slot = 0;
  {
    std::lock_guard lock(mutex_);
    slot = next_;
    next_ = (next_ + 1) % kPictures;
    kept_[static_cast<std::size_t>(slot)].pending = false;  // the oldest goes, shown or not
  }
  services::Framebuffer& picture = pictures_[static_cast<std::size_t>(slot)];
  {
    // The program's thread is the live frame's only writer: it reads it without the lock.
    std::lock_guard pixels(picture.mutex);
    picture.pixels = live.pixels;
    picture.version.store(live.version.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  std::lock_guard lock(mutex_);
  kept_[static_cast<std::size_t>(slot)] = {sequence, now_ns, true};
  last_keep_ns_ = now_ns;
}

void FrameHistory::clear() {
  std::lock_guard lock(mutex_);
  for (Kept& k : kept_) k.pending = false;
  last_keep_ns_ = INT64_MIN;
}

const services::Framebuffer* FrameHistory::due(const services::Framebuffer& live, std::int64_t now_ns,
                                               const HeardAt& heard_at, std::int64_t& next_ns) {
  std::lock_guard lock(mutex_);
  // The newest kept picture that is due; every older one is then past.
  int newest = -1;
  bool waiting = false;
  for (int i = 0; i < kPictures; ++i) {
    const int slot = (next_ + i) % kPictures;  // oldest first
    Kept& k = kept_[static_cast<std::size_t>(slot)];
    if (!k.pending) continue;
    const std::int64_t at = std::min(heard_at(k.sequence), k.kept_ns + kLongestHoldNs);
    if (at <= now_ns) {
      if (newest >= 0) kept_[static_cast<std::size_t>(newest)].pending = false;
      newest = slot;
    } else {
      waiting = true;
      next_ns = std::min(next_ns, at);
    }
  }
  if (newest >= 0) {
    shown_sequence_ = kept_[static_cast<std::size_t>(newest)].sequence;
    kept_[static_cast<std::size_t>(newest)].pending = false;
    return &pictures_[static_cast<std::size_t>(newest)];
  }
  if (waiting) return nullptr;
  // Nothing kept is waiting: the live frame's news belong to sound not queued yet, unless none has been for
  // a while.
  if (last_keep_ns_ != INT64_MIN && now_ns < last_keep_ns_ + kQuietNs) {
    next_ns = std::min(next_ns, last_keep_ns_ + kQuietNs);
    return nullptr;
  }
  return &live;
}

}  // namespace sdl2_platform
