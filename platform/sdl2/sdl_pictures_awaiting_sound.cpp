// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/sdl_pictures_awaiting_sound.h"

namespace sdl2_platform {

void SdlPicturesAwaitingSound::keep(const services::Framebuffer& live, std::uint64_t sequence,
                                    std::int64_t now_ns) {
  int place = 0;
  {
    std::lock_guard lock(mutex_);
    // rule_ is only touched under mutex_. The pixel copy below runs outside that lock, so due() is
    // not held up while a whole frame is copied.
    place = rule_.place_for(now_ns);  // the oldest goes, shown or not
  }
  services::Framebuffer& picture = pictures_[static_cast<std::size_t>(place)];
  {
    // The program's thread is the live frame's only writer: it reads it without the lock.
    std::lock_guard pixels(picture.mutex);
    picture.pixels = live.pixels;
    picture.version.store(live.version.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  std::lock_guard lock(mutex_);
  // The slot is recorded with its sequence and time only after its pixels are in place, so due()
  // finds a finished copy.
  rule_.kept(place, sequence, now_ns);
}

void SdlPicturesAwaitingSound::clear() {
  std::lock_guard lock(mutex_);
  rule_.clear();
}

const services::Framebuffer* SdlPicturesAwaitingSound::due(const services::Framebuffer& live,
                                                           std::int64_t now_ns, const HeardAt& heard_at,
                                                           std::int64_t& next_ns) {
  std::lock_guard lock(mutex_);
  const present::PicturesInStep::Due d = rule_.due(now_ns, heard_at, next_ns);
  // When a kept picture is due, its sequence is remembered for shown_sequence(). Otherwise the
  // rule decides whether the live frame is shown or nothing is.
  if (d.place >= 0) {
    shown_sequence_ = d.sequence;
    return &pictures_[static_cast<std::size_t>(d.place)];
  }
  return d.live ? &live : nullptr;
}

}  // namespace sdl2_platform
