// SPDX-License-Identifier: GPL-2.0-or-later
#include "web_platform/web_pictures_awaiting_sound.h"

#include <cstring>

namespace web_platform {

void WebPicturesAwaitingSound::keep(const services::Framebuffer& live, std::uint64_t sequence,
                                    std::int64_t now_ns) {
  // The store for every picture is allocated on the first keep only, so a presenter that never
  // keeps one allocates nothing.
  if (pixels_.empty()) pixels_.resize(kPixels * kPictures);
  const int place = rule_.place_for(now_ns);
  std::memcpy(pixels_.data() + static_cast<std::size_t>(place) * kPixels, live.pixels.data(), kPixels);
  versions_[place] = live.version.load(std::memory_order_relaxed);
  // The rule learns of the slot only after its pixels and version are written, so a later due()
  // never points at a half-filled slot.
  rule_.kept(place, sequence, now_ns);
}

WebPicturesAwaitingSound::Picture WebPicturesAwaitingSound::due(const services::Framebuffer& live,
                                                                std::int64_t now_ns, const HeardAt& heard_at,
                                                                std::int64_t& next_ns) {
  const present::PicturesInStep::Due d = rule_.due(now_ns, heard_at, next_ns);
  // A non-negative place means a kept picture is due; its sequence and times go back so paint()
  // can report it to the page.
  if (d.place >= 0)
    return {pixels_.data() + static_cast<std::size_t>(d.place) * kPixels,
            versions_[d.place],
            d.sequence,
            d.kept_ns,
            d.heard_ns,
            true};
  // An empty Picture has null pixels, which paint() takes as nothing to paint now.
  if (!d.live) return {};
  return {live.pixels.data(), live.version.load(std::memory_order_acquire)};
}

}  // namespace web_platform
