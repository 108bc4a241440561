// SPDX-License-Identifier: GPL-2.0-or-later
// The page's pictures kept until their sound is heard (present::PicturesInStep decides when; this keeps
// their pixels). The page's sound comes some 150 ms after the picture is drawn, tones come every 17 ms, the
// centre sweep's every 6 ms: sixteen places, pictures within a display frame sharing one.
//
// Plain C++ on one thread (the page's), so that it is checked natively too.
#pragma once

#include <cstdint>
#include <vector>

#include "present/pictures_in_step.h"
#include "services/platform.h"

namespace web_platform {

class WebPicturesAwaitingSound {
 public:
  static constexpr int kPictures = 16;
  static constexpr std::int64_t kShareNs = 16'000'000;
  static constexpr std::size_t kPixels =
      static_cast<std::size_t>(services::kScreenWidth) * static_cast<std::size_t>(services::kScreenHeight);

  using HeardAt = present::PicturesInStep::HeardAt;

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
  void clear() { rule_.clear(); }
  bool waiting() const { return rule_.waiting(); }
  // When due() first has something to show (PicturesInStep::next_due).
  std::int64_t next_due(bool live_news, const HeardAt& heard_at) const {
    return rule_.next_due(live_news, heard_at);
  }

  // What to show at `now_ns`: a kept picture that is due, the live frame, or nothing new yet (pixels null).
  // `next_ns` is lowered to when to look again if something is held back.
  Picture due(const services::Framebuffer& live, std::int64_t now_ns, const HeardAt& heard_at,
              std::int64_t& next_ns);

 private:
  present::PicturesInStep rule_{kPictures, kShareNs};
  std::vector<std::uint8_t> pixels_;     // kPictures pictures, made on the first keep
  std::uint64_t versions_[kPictures]{};  // the live frame's version when each was kept
};

}  // namespace web_platform
