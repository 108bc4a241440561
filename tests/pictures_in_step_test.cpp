// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures held back until their sound is heard, in made-up time: the rule of both presenters, in the
// window's configuration (eight places, each picture its own) and the page's (sixteen, sharing a display
// frame's pictures).
#include "present/pictures_in_step.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace {

using present::PicturesInStep;

constexpr std::int64_t kMs = 1000000;

struct Presenter {
  std::string name;
  int places;
  std::int64_t share_ns;
};

const Presenter kWindow{"window", 8, 0};
const Presenter kPage{"page", 16, 16 * kMs};

class PicturesInStepTest : public testing::TestWithParam<Presenter> {
 protected:
  // Picture `picture` (a number standing for its pixels) kept with entry `sequence` at `now_ns`.
  void keep(std::uint64_t picture, std::uint64_t sequence, std::int64_t now_ns) {
    const int place = rule_.place_for(now_ns);
    pictures_[place] = picture;
    rule_.kept(place, sequence, now_ns);
  }
  std::int64_t heard(std::uint64_t sequence) const {
    const auto found = heard_.find(sequence);
    return found == heard_.end() ? INT64_MAX : found->second;
  }
  // What due() shows at `now_ns` (the kept picture's number, kLive, or 0: nothing) and when to look again.
  static constexpr std::uint64_t kLive = 1000;
  std::pair<std::uint64_t, std::int64_t> due(std::int64_t now_ns) {
    std::int64_t next = INT64_MAX;
    const PicturesInStep::Due d = rule_.due(
        now_ns, [this](std::uint64_t s) { return heard(s); }, next);
    if (d.place >= 0) return {pictures_[d.place], next};
    return {d.live ? kLive : 0, next};
  }
  std::int64_t next_due(bool live_news) const {
    return rule_.next_due(live_news, [this](std::uint64_t s) { return heard(s); });
  }

  PicturesInStep rule_{GetParam().places, GetParam().share_ns};
  std::map<int, std::uint64_t> pictures_;
  std::map<std::uint64_t, std::int64_t> heard_;
};

TEST_P(PicturesInStepTest, EachPictureIsShownWhenItsToneIsHeard) {
  keep(1, 0, 0);
  keep(2, 1, 17 * kMs);
  heard_ = {{0, 60 * kMs}, {1, 77 * kMs}};
  EXPECT_EQ(due(10 * kMs), std::make_pair(std::uint64_t{0}, 60 * kMs));
  EXPECT_EQ(due(60 * kMs).first, 1u);
  EXPECT_EQ(due(61 * kMs), std::make_pair(std::uint64_t{0}, 77 * kMs));
  EXPECT_EQ(due(78 * kMs).first, 2u);
  // Nothing kept is waiting, but sound was queued lately: the live frame's news wait for their tone...
  EXPECT_EQ(due(80 * kMs), std::make_pair(std::uint64_t{0}, 17 * kMs + PicturesInStep::kQuietNs));
  // ...unless none comes: then it is shown as drawn.
  EXPECT_EQ(due(17 * kMs + PicturesInStep::kQuietNs).first, kLive);
}

TEST_P(PicturesInStepTest, OnlyTheNewestOfThePicturesDueIsShownAndNoneIsHeldForEver) {
  keep(1, 0, 0);
  keep(2, 1, 20 * kMs);
  keep(3, 2, 40 * kMs);
  heard_ = {{0, 70 * kMs}, {1, 71 * kMs}};  // entry 2: not known to be heard yet
  EXPECT_EQ(due(80 * kMs).first, 2u);
  EXPECT_TRUE(rule_.waiting());
  EXPECT_EQ(due(81 * kMs), std::make_pair(std::uint64_t{0}, 40 * kMs + PicturesInStep::kLongestHoldNs));
  EXPECT_EQ(due(40 * kMs + PicturesInStep::kLongestHoldNs).first, 3u);
  EXPECT_FALSE(rule_.waiting());

  // The sound stopped: nothing kept is waited for, and the live frame is shown as drawn.
  keep(4, 3, 300 * kMs);
  rule_.clear();
  EXPECT_EQ(due(301 * kMs).first, kLive);
}

// A presenter asks to look again only at next_due(): due() shows nothing before it and something at it,
// whether a tone is heard, a picture is held to the longest hold, or the live frame waits out the quiet.
TEST_P(PicturesInStepTest, NextDueIsWhenDueFirstShowsSomething) {
  EXPECT_EQ(next_due(true), INT64_MIN);  // nothing ever kept: the live frame at once
  EXPECT_EQ(due(0).first, kLive);
  EXPECT_EQ(next_due(false), INT64_MAX);
  keep(2, 0, 10 * kMs);
  keep(3, 1, 30 * kMs);
  heard_ = {{0, 60 * kMs}};  // entry 1: not known to be heard yet
  struct Step {
    std::int64_t due_at;
    std::uint64_t shown;
  };
  // The last: the quiet after the last keep (already past when the presenter looks again).
  for (const Step& step : {Step{60 * kMs, 2}, Step{30 * kMs + PicturesInStep::kLongestHoldNs, 3},
                           Step{30 * kMs + PicturesInStep::kQuietNs, kLive}}) {
    const std::int64_t at = next_due(true);
    EXPECT_EQ(at, step.due_at) << step.shown;
    EXPECT_EQ(due(at - 1).first, 0u) << step.shown;
    EXPECT_EQ(due(at).first, step.shown) << step.shown;
  }
  EXPECT_EQ(next_due(false), INT64_MAX);
}

// Two pictures a millisecond apart: the window shows each when its tone is heard; the page's display shows
// one of them only, the later, when its tone is heard.
TEST_P(PicturesInStepTest, PicturesWithinADisplayFrameShareAPlaceOnlyWhereTheyMay) {
  keep(1, 0, 0);
  keep(2, 1, 1 * kMs);
  heard_ = {{0, 10 * kMs}, {1, 20 * kMs}};
  const bool shares = GetParam().share_ns > 1 * kMs;
  EXPECT_EQ(due(10 * kMs), std::make_pair(std::uint64_t{shares ? 0u : 1u}, 20 * kMs));
  EXPECT_EQ(due(20 * kMs).first, 2u);
}

INSTANTIATE_TEST_SUITE_P(Presenters, PicturesInStepTest, testing::Values(kWindow, kPage),
                         [](const testing::TestParamInfo<Presenter>& p) { return p.param.name; });

// At the centre sweep's pace (a tone every 6 ms) the page's places last well beyond the longest hold, and
// every place is shown in turn, no more than a display frame after its tone.
TEST(PicturesInStepPage, EveryPlaceOfTheCentreSweepIsShownInTurn) {
  PicturesInStep rule(kPage.places, kPage.share_ns);
  constexpr std::int64_t kSweepToneNs = 5'716'000;
  constexpr std::uint64_t kTones = 300 * kMs / kSweepToneNs;
  std::map<int, std::uint64_t> pictures;
  std::map<std::uint64_t, std::int64_t> heard;
  for (std::uint64_t i = 0; i < kTones; ++i) {
    const std::int64_t now = static_cast<std::int64_t>(i) * kSweepToneNs;
    const int place = rule.place_for(now);
    pictures[place] = i + 1;
    rule.kept(place, i, now);
    heard[i] = now + 200 * kMs;
  }
  std::uint64_t shown = 0;
  for (std::int64_t now = 200 * kMs; now < 600 * kMs && shown < kTones; now += 16 * kMs) {
    std::int64_t next = INT64_MAX;
    const PicturesInStep::Due d = rule.due(
        now, [&](std::uint64_t s) { return heard[s]; }, next);
    if (d.place < 0) continue;
    const std::uint64_t picture = pictures[d.place];
    EXPECT_GT(picture, shown);
    EXPECT_LE(heard[picture - 1], now);
    EXPECT_LT(now - heard[picture - 1], 16 * kMs + kPage.share_ns);
    shown = picture;
  }
  EXPECT_EQ(shown, kTones);
}

}  // namespace
