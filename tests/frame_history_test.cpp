// SPDX-License-Identifier: GPL-2.0-or-later
// The pictures the presenter holds back until their sound is heard, in made-up time.
#include "sdl2_platform/frame_history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

using sdl2_platform::FrameHistory;

constexpr std::int64_t kMs = 1000000;

class FrameHistoryTest : public testing::Test {
 protected:
  // The live frame drawn up to `version` (its first pixel tells which), kept with entry `sequence`.
  void draw(std::uint64_t version) {
    live_.pixels[0] = static_cast<std::uint8_t>(version);
    live_.version.store(version);
  }
  void draw_and_keep(std::uint64_t version, std::uint64_t sequence, std::int64_t now_ns) {
    draw(version);
    history_.keep(live_, sequence, now_ns);
  }
  // What due() gives at `now_ns`: the version shown (0: nothing), and when to look again.
  std::pair<std::uint64_t, std::int64_t> due(std::int64_t now_ns) {
    std::int64_t next = INT64_MAX;
    const services::Framebuffer* shown = history_.due(
        live_, now_ns,
        [this](std::uint64_t sequence) {
          const auto found = heard_.find(sequence);
          return found == heard_.end() ? INT64_MAX : found->second;
        },
        next);
    if (shown == nullptr) return {0, next};
    EXPECT_EQ(shown->pixels[0], static_cast<std::uint8_t>(shown->version.load()));
    return {shown->version.load(), next};
  }

  services::Framebuffer live_;
  FrameHistory history_;
  std::map<std::uint64_t, std::int64_t> heard_;
};

TEST_F(FrameHistoryTest, EachPictureIsShownWhenItsToneIsHeard) {
  draw_and_keep(1, 0, 0);
  draw_and_keep(2, 1, 17 * kMs);
  draw(3);  // its tone not queued yet
  heard_ = {{0, 60 * kMs}, {1, 77 * kMs}};
  EXPECT_EQ(due(10 * kMs), std::make_pair(std::uint64_t{0}, 60 * kMs));
  EXPECT_EQ(due(60 * kMs).first, 1u);
  EXPECT_EQ(due(61 * kMs), std::make_pair(std::uint64_t{0}, 77 * kMs));
  EXPECT_EQ(due(78 * kMs).first, 2u);
  // Nothing kept is waiting, but sound was queued lately: the live frame's news wait for their tone...
  EXPECT_EQ(due(80 * kMs), std::make_pair(std::uint64_t{0}, 17 * kMs + FrameHistory::kQuietNs));
  // ...unless none comes: then it is shown as drawn.
  EXPECT_EQ(due(17 * kMs + FrameHistory::kQuietNs).first, 3u);
}

TEST_F(FrameHistoryTest, OnlyTheNewestOfThePicturesDueIsShownAndNoneIsHeldForEver) {
  draw_and_keep(1, 0, 0);
  draw_and_keep(2, 1, 1 * kMs);
  draw_and_keep(3, 2, 2 * kMs);
  heard_ = {{0, 20 * kMs}, {1, 21 * kMs}};  // entry 2: not known to be heard yet
  EXPECT_EQ(due(30 * kMs).first, 2u);
  EXPECT_EQ(due(31 * kMs), std::make_pair(std::uint64_t{0}, 2 * kMs + FrameHistory::kLongestHoldNs));
  EXPECT_EQ(due(2 * kMs + FrameHistory::kLongestHoldNs).first, 3u);

  // The sound stopped: nothing kept is waited for, and the live frame is shown as drawn.
  draw_and_keep(4, 3, 300 * kMs);
  history_.clear();
  draw(5);
  EXPECT_EQ(due(301 * kMs).first, 5u);
}

}  // namespace
