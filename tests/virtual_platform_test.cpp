// SPDX-License-Identifier: GPL-2.0-or-later
#include "virtual_platform/virtual_platform.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/machine.h"

using namespace services;
using virtual_platform::Stalled;
using virtual_platform::VirtualPlatform;

namespace {

// A source whose state changes every `period` frames, counting what it was asked for.
class SteppedSource final : public SoundSource {
 public:
  // `period` must not be zero, as render and frames_to_next_change both take the position modulo
  // it.
  explicit SteppedSource(std::int64_t period) : period_(period) {}
  void prepare(int) noexcept override {}
  // A null `out` still advances the position, so the frames are counted without being written;
  // `changes` goes up each time the position reaches a multiple of the period.
  void render(float* out, std::int64_t frames) noexcept override {
    for (std::int64_t i = 0; i < frames; ++i) {
      if (out) out[i] = 0.25f;
      if (++position_ % period_ == 0) ++changes;
    }
  }
  // Gives -1 once `limit` changes have happened. Otherwise it gives the frames left to the next
  // multiple: with period 100, position 30 gives 70, and position 100 gives 100, never 0.
  std::int64_t frames_to_next_change() const noexcept override {
    return changes >= limit ? -1 : period_ - position_ % period_;
  }
  int changes = 0;
  int limit = 1000;

 private:
  std::int64_t period_;
  std::int64_t position_ = 0;
};

TEST(VirtualPlatform, WaitEndsExactlyAtTheDeadline) {
  VirtualPlatform platform;
  Machine machine(platform);
  // A predicate that is never true lets the virtual clock run straight to the deadline.
  platform.wait([] { return false; }, 123456789);
  EXPECT_EQ(platform.now_ns(), 123456789);
  platform.wait([] { return true; }, 999999999);  // ready at once: no time passes
  EXPECT_EQ(platform.now_ns(), 123456789);
}

TEST(VirtualPlatform, TimeOfDayFollowsTheClockAndWrapsAtMidnight) {
  const std::int64_t day = 86400LL * 1000000000LL;
  // Starting 10 ns before midnight, time 15 reads 5 ns past midnight, while the monotonic clock
  // counts from the platform's own zero.
  VirtualPlatform platform(day - 10);
  EXPECT_EQ(platform.ns_since_midnight(), day - 10);
  platform.advance_to(15);
  EXPECT_EQ(platform.ns_since_midnight(), 5);
  EXPECT_EQ(platform.monotonic_ns(), 15);
}

TEST(VirtualPlatform, ScheduledKeysArriveAtTheirTimeAndEndAWait) {
  VirtualPlatform platform;
  Machine machine(platform);
  MachineScope scope(machine);
  platform.type_key_at(5000, {'a', 30});
  bool typed = false;
  // The idle hook fails the test, so the wait must treat the scheduled key as something still to
  // come.
  platform.on_idle = [&] { FAIL() << "a scheduled key is pending; the wait is not idle"; };
  std::vector<std::int64_t> checks;
  platform.wait(
      [&] {
        checks.push_back(platform.now_ns());
        typed = platform.now_ns() >= 5000;
        return typed;
      },
      kNoDeadline);
  EXPECT_TRUE(typed);
  EXPECT_EQ(platform.now_ns(), 5000);
  // The predicate is first checked at time 0, before any time passes.
  EXPECT_EQ(checks.front(), 0);
}

TEST(VirtualPlatform, SoundIsPulledExactlyAsTimePasses) {
  VirtualPlatform platform;
  Machine machine(platform);
  SteppedSource source(100);
  EXPECT_EQ(platform.start_sound(source).sample_rate, 48000);
  std::int64_t samples = 0;
  platform.on_samples = [&](const float*, std::int64_t n) { samples += n; };
  // Each wait that looks at the source stops at its next change: after exactly 100, 200, 300 frames.
  for (int change = 1; change <= 3; ++change) {
    platform.wait([&] { return source.changes >= change; }, kNoDeadline);
    EXPECT_EQ(platform.frames_pulled(), 100 * change);
  }
  EXPECT_EQ(samples, 300);
  // Advancing without a wait still pulls sound: one second at 48 kHz is 48000 frames.
  platform.advance_to(1000000000);  // one second
  EXPECT_EQ(platform.frames_pulled(), 48000);
}

TEST(VirtualPlatform, AWaitThatNothingCanEndIsReported) {
  VirtualPlatform platform;
  Machine machine(platform);
  int idle_calls = 0;
  platform.on_idle = [&] { ++idle_calls; };
  // The hook runs once, the predicate stays false, and the wait throws Stalled.
  EXPECT_THROW(platform.wait([] { return false; }, kNoDeadline), Stalled);
  EXPECT_EQ(idle_calls, 1);
  // The idle hook may end the wait by typing a key.
  bool key = false;
  platform.on_idle = [&] { key = true; };
  platform.wait([&] { return key; }, kNoDeadline);
  EXPECT_TRUE(key);
}

TEST(VirtualPlatform, QuitRequestEndsTheProgramFromAWait) {
  VirtualPlatform platform;
  Machine machine(platform);
  MachineScope scope(machine);
  platform.type_key_at(1000, {});
  platform.report(virtual_platform::Event::quit());
  // With a quit reported before the wait, the machine's wait ends the program instead of running
  // to 5000.
  EXPECT_THROW(machine.wait([] { return false; }, 5000), ProgramEnd);
  EXPECT_FALSE(platform.screen_shown());
}

}  // namespace
