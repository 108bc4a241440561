// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures kept until their sound is heard, the rule both presenters follow. The program queues a tone after
// drawing what belongs to it, and the tone sounds a while later: what the tone queue holds ahead, the
// device's buffer and the sound server's (or the browser's output latency). So when sound is queued
// (Platform::sound_wanted) the picture as it stands is kept with the queue entry about to be appended, and
// the presenter shows it once that entry is heard. Between kept pictures the live frame is held back, its
// news belonging to a tone not queued yet, unless no sound has been queued for a while (the sound is off,
// or the program only draws). However late the sound, no picture is held longer than kLongestHoldNs after
// it was drawn.
//
// This decides only which place's picture is due; the presenter keeps the pixels of each place and takes
// whatever lock its threads need around these calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace present {

class PicturesInStep {
 public:
  static constexpr std::int64_t kLongestHoldNs = 250'000'000;
  // The live frame is shown as it is once no sound has been queued for this long.
  static constexpr std::int64_t kQuietNs = 150'000'000;
  static constexpr int kMostPlaces = 16;

  // When queue entry `sequence` is heard (the presenter's monotonic ns), or INT64_MAX while that is not
  // known.
  using HeardAt = std::function<std::int64_t(std::uint64_t sequence)>;

  // At most `places` pictures wait (kMostPlaces at most). Pictures kept within `share_ns` of the first in a
  // place share it: only the last of them is shown, when its tone is heard, as a display would have shown
  // only one of them anyway (0: every picture a place of its own).
  PicturesInStep(int places, std::int64_t share_ns);

  // Where the picture about to be kept at `now_ns` goes: the oldest place (shown or not), or the newest
  // while it is shared. The place waits for nothing until kept(), so its pixels may be written meanwhile.
  int place_for(std::int64_t now_ns);
  // The picture now in `place` (from place_for) belongs to entry `sequence`, about to be queued at `now_ns`.
  void kept(int place, std::uint64_t sequence, std::int64_t now_ns);
  // The sound stopped: nothing kept is waited for any more, and the live frame is shown.
  void clear();
  bool waiting() const;

  struct Due {
    int place = -1;     // the kept picture to show, or -1
    bool live = false;  // no kept picture: the live frame as it is
    std::uint64_t sequence = 0;
    std::int64_t kept_ns = 0;   // when the place's first picture was kept
    std::int64_t heard_ns = 0;  // when its entry is heard (INT64_MAX: not known)
  };
  // What to show at `now_ns`: a kept picture that is due, the live frame, or nothing new yet (place -1 and
  // not live). `next_ns` is lowered to when to look again if something is held back.
  Due due(std::int64_t now_ns, const HeardAt& heard_at, std::int64_t& next_ns);
  // When due() first has something to show, if nothing is kept or drawn meanwhile: INT64_MIN for at once,
  // INT64_MAX for not until something is kept or `live_news` (the live frame has news to show).
  std::int64_t next_due(bool live_news, const HeardAt& heard_at) const;

 private:
  struct Place {
    std::uint64_t sequence = 0;
    std::int64_t kept_ns = 0;
    bool pending = false;
  };

  std::array<Place, kMostPlaces> places_{};
  int count_;
  std::int64_t share_ns_;
  int next_ = 0;  // the place the next unshared picture fills: the oldest
  std::int64_t last_keep_ns_ = INT64_MIN;
};

}  // namespace present
