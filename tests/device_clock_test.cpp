// SPDX-License-Identifier: GPL-2.0-or-later
// What the SDL backend makes of a sound device's pulls, in made-up time: where a stopped device's source
// has to be when it starts again, underruns, and when a frame is played.
#include "sdl2_platform/device_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using sdl2_platform::DeviceClock;

constexpr std::int64_t kMs = 1000000;
constexpr int kRate = 48000;
constexpr std::int64_t kChunk = 960;  // 20 ms

// A device that pulls one chunk every 20 ms from `start_ns` on, `pulls` times.
void steady_pulls(DeviceClock& clock, std::int64_t start_ns, int pulls) {
  for (int i = 0; i < pulls; ++i) clock.pulled(start_ns + i * 20 * kMs, kChunk);
}

TEST(DeviceClock, AStoppedDeviceIsDueWhereItsPullsWouldHaveTakenTheSource) {
  DeviceClock clock;
  clock.opened(kRate, 0);
  EXPECT_EQ(clock.frames_due(5 * kMs), 0);  // nothing pulled yet: nothing to go on
  steady_pulls(clock, 1000 * kMs, 10);      // the last at 1180 ms, the source then at 9600
  EXPECT_EQ(clock.frames(), 9600);
  EXPECT_EQ(clock.frames_due(1180 * kMs), 9600);
  EXPECT_EQ(clock.frames_due(1180 * kMs + 2500 * kMs), 9600 + 2500 * 48);
  EXPECT_EQ(clock.frames_due(1000 * kMs), 9600);  // never behind what was pulled

  // Opened again where the source was caught up to: its frames go on from there.
  clock.opened(kRate, 9600 + 2500 * 48);
  clock.pulled(3700 * kMs, kChunk);
  EXPECT_EQ(clock.frames(), 9600 + 2500 * 48 + kChunk);
  EXPECT_EQ(clock.play_time_ns(9600 + 2500 * 48), 3700 * kMs);
}

TEST(DeviceClock, PullsLaterThanTheDeviceCouldWaitAreUnderruns) {
  DeviceClock clock;
  clock.opened(kRate, 0);
  // The start-up burst: four chunks at once, then one every 20 ms: the device holds 60 ms to spare.
  for (int i = 0; i < 4; ++i) clock.pulled(0, kChunk);
  for (int i = 1; i <= 20; ++i) clock.pulled(i * 20 * kMs, kChunk);
  // 480 ms of sound given, played from 0 at the latest. Early pulls, and one just as it ran dry, are fine.
  clock.pulled(470 * kMs, kChunk);
  clock.pulled(500 * kMs, kChunk);
  EXPECT_EQ(clock.underruns(), 0);
  // 520 ms given: a pull at 545 ms came 25 ms after the device ran dry.
  clock.pulled(545 * kMs, kChunk);
  EXPECT_EQ(clock.underruns(), 1);
  EXPECT_EQ(clock.underrun_ns(), 25 * kMs);
  // What comes after is played that much later.
  EXPECT_EQ(clock.play_time_ns(26 * kChunk), 545 * kMs);
  // A pull a hair late (the device's clock a little slow) is not counted, only followed.
  clock.pulled(566 * kMs, kChunk);
  EXPECT_EQ(clock.underruns(), 1);
  EXPECT_EQ(clock.play_time_ns(27 * kChunk), 566 * kMs);
}

TEST(DeviceClock, APullLateSoonAfterOpeningIsTheDeviceStartingNotAnUnderrun) {
  DeviceClock clock;
  clock.opened(kRate, 0);
  clock.pulled(0, kChunk);
  clock.pulled(60 * kMs, kChunk);  // it took the server 40 ms more to start playing
  EXPECT_EQ(clock.underruns(), 0);
  EXPECT_EQ(clock.play_time_ns(0), 40 * kMs);
  EXPECT_EQ(clock.frames_ahead(40 * kMs), 2 * kChunk);
  EXPECT_EQ(clock.frames_ahead(70 * kMs), 2 * kChunk - 30 * 48);
}

}  // namespace
