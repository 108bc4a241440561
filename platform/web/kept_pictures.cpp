// SPDX-License-Identifier: GPL-2.0-or-later
#include "web_platform/kept_pictures.h"

#include <algorithm>
#include <cstring>

namespace web_platform {

void KeptPictures::keep(const services::Framebuffer& live, std::uint64_t sequence, std::int64_t now_ns) {
  if (pixels_.empty()) pixels_.resize(kPixels * kPictures);
  // The slot just before next_ holds the newest picture: with next_ 0, slot 15.
  const auto newest = static_cast<std::size_t>((next_ + kPictures - 1) % kPictures);
  std::size_t slot = newest;
  std::int64_t kept_ns = kept_[newest].kept_ns;
  // A picture within kShareNs of its place's first keep overwrites that place and keeps its first
  // kept_ns, so the hold limit counts from the earliest; otherwise it takes the oldest slot, even
  // one still pending.
  if (!kept_[newest].pending || now_ns - kept_ns >= kShareNs) {
    slot = static_cast<std::size_t>(next_);
    next_ = (next_ + 1) % kPictures;
    kept_ns = now_ns;
  }
  std::memcpy(pixels_.data() + slot * kPixels, live.pixels.data(), kPixels);
  kept_[slot] = {sequence, live.version.load(std::memory_order_relaxed), kept_ns, true};
  last_keep_ns_ = now_ns;
}

void KeptPictures::clear() {
  for (Kept& k : kept_) k.pending = false;
  last_keep_ns_ = INT64_MIN;
}

bool KeptPictures::waiting() const {
  return std::any_of(kept_.begin(), kept_.end(), [](const Kept& k) { return k.pending; });
}

std::int64_t KeptPictures::next_due(bool live_news, const HeardAt& heard_at) const {
  std::int64_t at = INT64_MAX;
  bool kept = false;
  for (const Kept& k : kept_) {
    if (!k.pending) continue;
    kept = true;
    // Due at the earlier of hearing and the hold limit: kept at 1000 ms with hearing not known
    // (INT64_MAX), due at 1250 ms.
    at = std::min(at, std::min(heard_at(k.sequence), k.kept_ns + kLongestHoldNs));
  }
  // While anything is kept the live frame waits behind it; with neither kept pictures nor live
  // news, nothing is due (INT64_MAX).
  if (kept || !live_news) return at;
  // Never kept or cleared: the live frame is due at once; otherwise once quiet, e.g. last keep at
  // 2000 ms gives 2150 ms.
  return last_keep_ns_ == INT64_MIN ? INT64_MIN : last_keep_ns_ + kQuietNs;
}

KeptPictures::Picture KeptPictures::due(const services::Framebuffer& live, std::int64_t now_ns,
                                        const HeardAt& heard_at, std::int64_t& next_ns) {
  // The newest kept picture that is due; every older one is then past.
  int newest = -1;
  std::int64_t newest_heard = 0;
  bool held = false;
  for (int i = 0; i < kPictures; ++i) {
    const int slot = (next_ + i) % kPictures;  // oldest first
    Kept& k = kept_[static_cast<std::size_t>(slot)];
    if (!k.pending) continue;
    const std::int64_t heard = heard_at(k.sequence);
    const std::int64_t at = std::min(heard, k.kept_ns + kLongestHoldNs);
    if (at <= now_ns) {
      // An older due picture is dropped unshown: only the newest due one is returned.
      if (newest >= 0) kept_[static_cast<std::size_t>(newest)].pending = false;
      newest = slot;
      newest_heard = heard;
    } else {
      held = true;
      next_ns = std::min(next_ns, at);
    }
  }
  if (newest >= 0) {
    Kept& k = kept_[static_cast<std::size_t>(newest)];
    k.pending = false;
    return {pixels_.data() + static_cast<std::size_t>(newest) * kPixels,
            k.version,
            k.sequence,
            k.kept_ns,
            newest_heard,
            true};
  }
  // A picture still held keeps the live frame back too, its news belonging to later tones.
  if (held) return {};
  if (last_keep_ns_ != INT64_MIN && now_ns < last_keep_ns_ + kQuietNs) {
    next_ns = std::min(next_ns, last_keep_ns_ + kQuietNs);
    return {};
  }
  // With no kept picture due and the quiet time past, the live frame is shown as it stands.
  return {live.pixels.data(), live.version.load(std::memory_order_acquire)};
}

}  // namespace web_platform
