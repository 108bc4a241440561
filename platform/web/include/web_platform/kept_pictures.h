// SPDX-License-Identifier: GPL-2.0-or-later
// The page's pictures kept until their sound is heard. The program queues a tone after drawing what belongs
// to it, and the browser plays it a while later: what the tone queue holds ahead, the sound device's chunks
// and the browser's own output latency. So when sound is queued (Platform::sound_wanted) the picture as it
// stands is kept with the queue entry about to be appended, and the page shows it once that entry is heard.
// Between kept pictures the live frame is held back, its news belonging to a tone not queued yet, unless no
// sound has been queued for a while (the sound is off, or the program only draws). However late the sound,
// no picture is held longer than kLongestHoldNs after it was drawn.
//
// Plain C++ on one thread (the page's), so that it is checked natively too.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "services/platform.h"

namespace web_platform {

class KeptPictures {
 public:
  // Enough for the longest hold at one picture per display frame: the page's sound comes some 150 ms
  // after the picture is drawn, tones come every 17 ms, the centre sweep's every 6 ms.
  static constexpr int kPictures = 16;
  static constexpr std::int64_t kLongestHoldNs = 250'000'000;
  // Pictures kept within this time of each other share a place: only the last of them is shown, when its
  // tone is heard, as a display would have shown only one of them anyway.
  static constexpr std::int64_t kShareNs = 16'000'000;
  // The live frame is shown as it is once no sound has been queued for this long.
  static constexpr std::int64_t kQuietNs = 150'000'000;
  static constexpr std::size_t kPixels =
      static_cast<std::size_t>(services::kScreenWidth) * static_cast<std::size_t>(services::kScreenHeight);

  // When queue entry `sequence` is heard (the page's monotonic ns), or INT64_MAX while that is not known.
  using HeardAt = std::function<std::int64_t(std::uint64_t sequence)>;

  // A picture to show: its colour indices and the live frame's version when it was drawn.
  struct Picture {
    const std::uint8_t* pixels = nullptr;
    std::uint64_t version = 0;
    std::uint64_t sequence = 0;  // kept pictures: the queue entry it belongs to
    std::int64_t kept_ns = 0;    // kept pictures: when it was drawn
    std::int64_t heard_ns = 0;   // kept pictures: when its entry is heard (INT64_MAX: not known)
    bool kept = false;
  };

  // `live` as it stands belongs to entry `sequence`, about to be queued at `now_ns`.
  void keep(const services::Framebuffer& live, std::uint64_t sequence, std::int64_t now_ns);
  // The sound stopped: nothing kept is waited for any more, and the live frame is shown.
  void clear();
  bool waiting() const;
  // When due() first has something to show, if nothing is kept or drawn meanwhile: INT64_MIN for at once,
  // INT64_MAX for not until something is kept or `live_news` (the live frame has news to show).
  std::int64_t next_due(bool live_news, const HeardAt& heard_at) const;

  // What to show at `now_ns`: a kept picture that is due, the live frame, or nothing new yet (pixels null).
  // `next_ns` is lowered to when to look again if something is held back.
  Picture due(const services::Framebuffer& live, std::int64_t now_ns, const HeardAt& heard_at,
              std::int64_t& next_ns);

 private:
  struct Kept {
    std::uint64_t sequence = 0;
    std::uint64_t version = 0;
    std::int64_t kept_ns = 0;  // when the first picture of this place was kept
    bool pending = false;
  };

  std::array<Kept, kPictures> kept_{};
  std::vector<std::uint8_t> pixels_;  // kPictures pictures, made on the first keep
  int next_ = 0;                      // the slot the next keep() fills: the oldest
  std::int64_t last_keep_ns_ = INT64_MIN;
};

}  // namespace web_platform
