// SPDX-License-Identifier: GPL-2.0-or-later
#include "present/pictures_in_step.h"

#include <algorithm>

namespace present {

// Clamping keeps count_ at least 1, so the modulo arithmetic never divides by zero, and at most
// the array's size.
PicturesInStep::PicturesInStep(int places, std::int64_t share_ns)
    : count_(std::clamp(places, 1, kMostPlaces)), share_ns_(share_ns) {}

int PicturesInStep::place_for(std::int64_t now_ns) {
  // The place just before next_: with count_ 16 and next_ 0, place 15.
  const int newest = (next_ + count_ - 1) % count_;
  Place& shared = places_[static_cast<std::size_t>(newest)];
  // The pending flag is cleared so due() cannot show the place while its pixels are rewritten;
  // kept() sets it again, and kept_ns stays the first picture's. If now_ns never runs behind
  // kept_ns, a share_ns_ of 0 never shares.
  if (shared.pending && now_ns - shared.kept_ns < share_ns_) {
    shared.pending = false;
    return newest;
  }
  const int place = next_;
  next_ = (next_ + 1) % count_;
  // The oldest place is taken whether or not it was shown.
  places_[static_cast<std::size_t>(place)] = {0, now_ns, false};
  return place;
}

void PicturesInStep::kept(int place, std::uint64_t sequence, std::int64_t now_ns) {
  Place& p = places_[static_cast<std::size_t>(place)];
  p.sequence = sequence;
  p.pending = true;
  last_keep_ns_ = now_ns;
}

void PicturesInStep::clear() {
  for (Place& p : places_) p.pending = false;
  // INT64_MIN ends the quiet period, so due() may show the live frame at once.
  last_keep_ns_ = INT64_MIN;
}

bool PicturesInStep::waiting() const {
  return std::any_of(places_.begin(), places_.end(), [](const Place& p) { return p.pending; });
}

PicturesInStep::Due PicturesInStep::due(std::int64_t now_ns, const HeardAt& heard_at, std::int64_t& next_ns) {
  // The newest kept picture that is due; every older one is then past.
  int newest = -1;
  std::int64_t newest_heard = 0;
  bool held = false;
  for (int i = 0; i < count_; ++i) {
    const int place = (next_ + i) % count_;  // oldest first
    Place& p = places_[static_cast<std::size_t>(place)];
    if (!p.pending) continue;
    const std::int64_t heard = heard_at(p.sequence);
    // A heard time of INT64_MAX is still capped by the hold limit.
    const std::int64_t at = std::min(heard, p.kept_ns + kLongestHoldNs);
    if (at <= now_ns) {
      // Places are visited oldest first, so a later due picture replaces an earlier one, which is
      // dropped unshown.
      if (newest >= 0) places_[static_cast<std::size_t>(newest)].pending = false;
      newest = place;
      newest_heard = heard;
    } else {
      held = true;
      next_ns = std::min(next_ns, at);
    }
  }
  if (newest >= 0) {
    Place& p = places_[static_cast<std::size_t>(newest)];
    p.pending = false;
    return {newest, false, p.sequence, p.kept_ns, newest_heard};
  }
  if (held) return {};
  // Last kept at 100 ms, now 200 ms: the live frame waits until 250 ms.
  if (last_keep_ns_ != INT64_MIN && now_ns < last_keep_ns_ + kQuietNs) {
    next_ns = std::min(next_ns, last_keep_ns_ + kQuietNs);
    return {};
  }
  return {-1, true};
}

std::int64_t PicturesInStep::next_due(bool live_news, const HeardAt& heard_at) const {
  std::int64_t at = INT64_MAX;
  bool kept = false;
  for (const Place& p : places_) {
    if (!p.pending) continue;
    kept = true;
    at = std::min(at, std::min(heard_at(p.sequence), p.kept_ns + kLongestHoldNs));
  }
  if (kept || !live_news) return at;
  // With nothing ever kept, the live news is due at once.
  return last_keep_ns_ == INT64_MIN ? INT64_MIN : last_keep_ns_ + kQuietNs;
}

}  // namespace present
