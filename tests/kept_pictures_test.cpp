// SPDX-License-Identifier: GPL-2.0-or-later
// The page's pictures held back until their sound is heard, in made-up time.
#include "web_platform/kept_pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

using web_platform::KeptPictures;

constexpr std::int64_t kMs = 1000000;

class KeptPicturesTest : public testing::Test {
 protected:
  // The live frame drawn up to `version` (its first pixel tells which), kept with entry `sequence`.
  void draw(std::uint64_t version) {
    live_.pixels[0] = static_cast<std::uint8_t>(version);
    live_.version.store(version);
  }
  void draw_and_keep(std::uint64_t version, std::uint64_t sequence, std::int64_t now_ns) {
    draw(version);
    kept_.keep(live_, sequence, now_ns);
  }
  // What due() gives at `now_ns`: the version shown (0: nothing), and when to look again.
  std::pair<std::uint64_t, std::int64_t> due(std::int64_t now_ns) {
    std::int64_t next = INT64_MAX;
    const KeptPictures::Picture shown = kept_.due(
        live_, now_ns,
        [this](std::uint64_t sequence) {
          const auto found = heard_.find(sequence);
          return found == heard_.end() ? INT64_MAX : found->second;
        },
        next);
    if (shown.pixels == nullptr) return {0, next};
    // A kept picture is a copy: the live frame has moved on since.
    EXPECT_EQ(shown.pixels[0], static_cast<std::uint8_t>(shown.version));
    EXPECT_EQ(shown.kept, shown.pixels != live_.pixels.data());
    return {shown.version, next};
  }

  std::int64_t next_due(bool live_news) {
    return kept_.next_due(live_news, [this](std::uint64_t sequence) {
      const auto found = heard_.find(sequence);
      return found == heard_.end() ? INT64_MAX : found->second;
    });
  }

  services::Framebuffer live_;
  KeptPictures kept_;
  std::map<std::uint64_t, std::int64_t> heard_;
};

TEST_F(KeptPicturesTest, EachPictureIsShownWhenItsToneIsHeard) {
  draw_and_keep(1, 0, 0);
  draw_and_keep(2, 1, 17 * kMs);
  draw(3);  // its tone not queued yet
  heard_ = {{0, 60 * kMs}, {1, 77 * kMs}};
  EXPECT_EQ(due(10 * kMs), std::make_pair(std::uint64_t{0}, 60 * kMs));
  EXPECT_EQ(due(60 * kMs).first, 1u);
  EXPECT_EQ(due(61 * kMs), std::make_pair(std::uint64_t{0}, 77 * kMs));
  EXPECT_EQ(due(78 * kMs).first, 2u);
  // Nothing kept is waiting, but sound was queued lately: the live frame's news wait for their tone...
  EXPECT_EQ(due(80 * kMs), std::make_pair(std::uint64_t{0}, 17 * kMs + KeptPictures::kQuietNs));
  // ...unless none comes: then it is shown as drawn.
  EXPECT_EQ(due(17 * kMs + KeptPictures::kQuietNs).first, 3u);
}

TEST_F(KeptPicturesTest, OnlyTheNewestOfThePicturesDueIsShownAndNoneIsHeldForEver) {
  draw_and_keep(1, 0, 0);
  draw_and_keep(2, 1, 20 * kMs);
  draw_and_keep(3, 2, 40 * kMs);
  heard_ = {{0, 70 * kMs}, {1, 71 * kMs}};  // entry 2: not known to be heard yet
  EXPECT_EQ(due(80 * kMs).first, 2u);
  EXPECT_TRUE(kept_.waiting());
  EXPECT_EQ(due(81 * kMs), std::make_pair(std::uint64_t{0}, 40 * kMs + KeptPictures::kLongestHoldNs));
  EXPECT_EQ(due(40 * kMs + KeptPictures::kLongestHoldNs).first, 3u);
  EXPECT_FALSE(kept_.waiting());

  // The sound stopped: nothing kept is waited for, and the live frame is shown as drawn.
  draw_and_keep(4, 3, 300 * kMs);
  kept_.clear();
  draw(5);
  EXPECT_EQ(due(301 * kMs).first, 5u);
}

// The page asks for an animation frame only at next_due(): due() shows nothing before it and something at
// it, whether a tone is heard, a picture is held to the longest hold, or the live frame waits out the quiet.
TEST_F(KeptPicturesTest, NextDueIsWhenDueFirstShowsSomething) {
  draw(1);
  EXPECT_EQ(next_due(true), INT64_MIN);  // nothing ever kept: the live frame at once
  EXPECT_EQ(due(0).first, 1u);
  EXPECT_EQ(next_due(false), INT64_MAX);
  draw_and_keep(2, 0, 10 * kMs);
  draw_and_keep(3, 1, 30 * kMs);
  draw(4);
  heard_ = {{0, 60 * kMs}};  // entry 1: not known to be heard yet
  struct Step {
    std::int64_t due_at;
    std::uint64_t shown;
  };
  // The last: the quiet after the last keep (already past when the page looks again).
  for (const Step& step : {Step{60 * kMs, 2}, Step{30 * kMs + KeptPictures::kLongestHoldNs, 3},
                           Step{30 * kMs + KeptPictures::kQuietNs, 4}}) {
    const std::int64_t at = next_due(true);
    EXPECT_EQ(at, step.due_at) << step.shown;
    EXPECT_EQ(due(at - 1).first, 0u) << step.shown;
    EXPECT_EQ(due(at).first, step.shown) << step.shown;
  }
  EXPECT_EQ(next_due(false), INT64_MAX);
}

// Pictures kept within a display frame share a place: the last is shown when its tone is heard. So at the
// centre sweep's pace the places last well beyond the longest hold, and every place is shown in turn.
TEST_F(KeptPicturesTest, PicturesWithinADisplayFrameShareAPlace) {
  constexpr std::int64_t kSweepToneNs = 5'716'000;
  constexpr std::uint64_t kTones = 300 * kMs / kSweepToneNs;
  for (std::uint64_t i = 0; i < kTones; ++i) {
    draw_and_keep(i + 1, i, static_cast<std::int64_t>(i) * kSweepToneNs);
    heard_[i] = static_cast<std::int64_t>(i) * kSweepToneNs + 200 * kMs;
  }
  std::uint64_t shown = 0;
  for (std::int64_t now = 200 * kMs; now < 600 * kMs && shown < kTones; now += 16 * kMs) {
    const std::uint64_t version = due(now).first;
    if (version == 0) continue;
    EXPECT_GT(version, shown);
    // Shown once its tone is heard, and no more than a display frame after.
    const std::int64_t heard = heard_[version - 1];
    EXPECT_LE(heard, now);
    EXPECT_LT(now - heard, 16 * kMs + KeptPictures::kShareNs);
    shown = version;
  }
  EXPECT_EQ(shown, kTones);
}

}  // namespace
