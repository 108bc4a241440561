// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "services/machine.h"
#include "services/run.h"
#include "test_support/virtual_machine.h"
#include "tonecanvas/tonecanvas.h"

using namespace services;
using namespace std::string_literals;
using tonecanvas::CanvasState;

namespace {

constexpr KeyEvent kUp{0, scan_code::kUp};
constexpr KeyEvent kDown{0, scan_code::kDown};
constexpr KeyEvent kRight{0, scan_code::kRight};
constexpr KeyEvent kLeft{0, scan_code::kLeft};
constexpr KeyEvent kEnter{13, scan_code::kEnter};

class ToneCanvasKeys : public ::testing::Test {
 protected:
  tonecanvas::CanvasRun run;
  tonecanvas::CanvasState& canvas = run.record;
  explicit ToneCanvasKeys(std::int64_t start_ns_since_midnight = 0) : vm(start_ns_since_midnight) {
    tonecanvas::set_starting_settings(canvas);
    set_graphics_screen(kGraphicsMode);
  }
  // Presses `key` and lets handle_key apply it; true when the setting it aims at changed.
  bool press(KeyEvent key) {
    const CanvasState before = canvas;
    vm.platform.type_key(key);
    EXPECT_FALSE(tonecanvas::handle_key());
    return canvas.highest_frequency != before.highest_frequency ||
           canvas.lowest_frequency != before.lowest_frequency;
  }
  void script(std::initializer_list<double> fractions) {
    vm.machine.random.scripted.insert(vm.machine.random.scripted.end(), fractions);
  }
  test_support::VirtualMachine vm;
};

// The arrows from given settings: which presses change the range, and where it ends.
struct ArrowCase {
  const char* name;
  Real lowest, highest;  // before the presses
  const char* presses;   // < > ^ v: left, right, up, down
  const char* changes;   // per press: y when the range changed, n when the key was refused
  Real final_lowest, final_highest;
  double tolerance;  // of final_highest
};

void PrintTo(const ArrowCase& c, std::ostream* os) {
  *os << c.presses << " from " << c.lowest << ".." << c.highest;
}

class ToneCanvasArrows : public ToneCanvasKeys, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ToneCanvasArrows, MoveTheRangeWithinItsLimits) {
  const ArrowCase& c = GetParam();
  canvas.lowest_frequency = c.lowest;
  canvas.highest_frequency = c.highest;
  for (std::size_t i = 0; c.presses[i] != 0; ++i) {
    const KeyEvent key = c.presses[i] == '<'   ? kLeft
                         : c.presses[i] == '>' ? kRight
                         : c.presses[i] == '^' ? kUp
                                               : kDown;
    EXPECT_EQ(press(key), c.changes[i] == 'y') << "press " << i + 1;
  }
  EXPECT_EQ(canvas.lowest_frequency, c.final_lowest);
  EXPECT_NEAR(canvas.highest_frequency, c.final_highest, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ToneCanvasArrows,
    ::testing::Values(
        ArrowCase{"LeftHalvesTheLowestDownTo80", 640, 1200, "<<<<<", "yyynn", 80, 1200, 0},
        // Doubling needs 2 * lowest < highest - 50, strictly.
        ArrowCase{"RightIsRefusedAtTheStart", 640, 1200, ">", "n", 640, 1200, 0},
        ArrowCase{"RightDoublesWithRoom", 320, 1200, ">", "y", 640, 1200, 0},
        ArrowCase{"RightIsRefusedAtExactlyTheGap", 640, 1330, ">", "n", 640, 1330, 0},
        ArrowCase{"RightDoublesJustAboveTheGap", 640, 1330.0001f, ">", "y", 1280, 1330.0001f, 0},
        // 1320, 1452, 1597.2, ... 4557 after 14, about 5012.7 after 15; then refused at 5000 or more.
        ArrowCase{"UpRisesFifteenTimesToAbout5012", 640, 1200, "^^^^^^^^^^^^^^^^^^", "yyyyyyyyyyyyyyynnn",
                  640, 5012.7f, 0.05},
        // About 745.11 after five; a sixth would give about 677.4, not above 690.
        ArrowCase{"DownFallsFiveTimesToAbout745", 640, 1200, "vvvvvv", "yyyyyn", 640, 745.11f, 0.01},
        ArrowCase{"UpThenDownComesBack", 640, 1200, "^v", "yy", 640, 1200, 0.001}),
    [](const ::testing::TestParamInfo<ArrowCase>& tested) { return std::string(tested.param.name); });

TEST_F(ToneCanvasKeys, NoKeySequenceBreaksTheFrequencyInvariants) {
  std::mt19937 generator(7);
  const KeyEvent arrows[] = {kUp, kDown, kLeft, kRight};
  for (int i = 0; i < 5000; ++i) {
    press(arrows[generator() % 4]);
    const Real low = canvas.lowest_frequency;
    ASSERT_TRUE(low == 80 || low == 160 || low == 320 || low == 640 || low == 1280 || low == 2560) << low;
    ASSERT_GE(canvas.highest_frequency, low + 50) << i;
    ASSERT_LT(canvas.highest_frequency, 5000 * 1.1) << i;
  }
}

TEST_F(ToneCanvasKeys, KeysWithoutAnActionChangeNothing) {
  const KeyEvent keys[] = {
      {'H', 35},
      {'P', 25},
      {'M', 50},
      {'K', 37},
      {'h', 35},  // the letters, not the arrows
      {0, scan_code::kHome},
      {0, scan_code::kF1},
      {0, scan_code::kEnd},
      {0, scan_code::kDelete},
      {0, 48},  // NUL + "0"
      {27, scan_code::kEscape},
      {'1', 2},
      {'a', 30},
      {'+', 78},
      {0, 0},  // digits other than 0, NUL NUL
  };
  for (KeyEvent key : keys) {
    const CanvasState before = canvas;
    vm.platform.type_key(key);
    EXPECT_FALSE(tonecanvas::handle_key());
    EXPECT_EQ(canvas.sound_on, before.sound_on);
    EXPECT_EQ(canvas.interval_on, before.interval_on);
    EXPECT_EQ(canvas.highest_frequency, before.highest_frequency);
    EXPECT_EQ(canvas.lowest_frequency, before.lowest_frequency);
  }
  EXPECT_FALSE(tonecanvas::handle_key());  // and no key at all
  EXPECT_EQ(canvas.last_key, "");
}

TEST_F(ToneCanvasKeys, FullStopAndEnterToggleTheirSwitches) {
  const std::array<Real, 4> sound = {0, 1, 0, 1};
  for (Real expected : sound) {
    vm.platform.type_character('.');
    tonecanvas::handle_key();
    EXPECT_EQ(canvas.sound_on, expected);
    EXPECT_EQ(canvas.last_key, ".");
  }
  const std::array<Real, 2> interval = {1, 0};
  for (Real expected : interval) {
    vm.platform.type_key(kEnter);
    tonecanvas::handle_key();
    EXPECT_EQ(canvas.interval_on, expected);
  }
}

// ---- in the composition step

class ToneCanvasSteps : public ToneCanvasKeys {
 protected:
  // One step with no sweep trigger and a small rectangle in colour 9 at the bottom right corner.
  void step() {
    script({0.1, 0.9, 0.999, 0.999, 0.0, 0.0, 0.6});
    tonecanvas::composition_step();
  }
};

TEST_F(ToneCanvasSteps, KeysAreAppliedOnePerStep) {
  canvas.sound_on = 0;
  for (int i = 0; i < 5; ++i) vm.platform.type_key(kUp);
  Real previous = canvas.highest_frequency;
  for (int i = 0; i < 5; ++i) {
    step();
    EXPECT_GT(canvas.highest_frequency, previous);
    EXPECT_EQ(vm.machine.keyboard.waiting(), static_cast<std::size_t>(4 - i));
    previous = canvas.highest_frequency;
  }
  step();
  EXPECT_EQ(canvas.highest_frequency, previous);
}

TEST_F(ToneCanvasSteps, EnterSwitchesTheDelayOnForItsOwnStep) {
  canvas.sound_on = 0;
  vm.platform.type_key(kEnter);
  step();
  EXPECT_EQ(canvas.interval_on, 1);
  EXPECT_EQ(vm.platform.now_ns(), tick_start_ns(3));
  vm.platform.type_key(kEnter);
  const std::int64_t before = vm.platform.now_ns();
  step();
  EXPECT_EQ(vm.platform.now_ns(), before);
}

TEST_F(ToneCanvasSteps, ZeroRunsTheSweepInTheStepsColourAndSkipsTheDelay) {
  canvas.interval_on = 1;
  // The first moment the program waits (the sweep's tones filling the queue), look at the screen.
  std::vector<std::uint8_t> during_sweep;
  vm.platform.on_samples = [&](const float*, std::int64_t) {
    if (during_sweep.empty())
      during_sweep.assign(vm.machine.frame.pixels.begin(), vm.machine.frame.pixels.end());
  };
  vm.platform.type_character('0');
  script({0.1, 0.9, 0.999, 0.999, 0.0, 0.0, 0.6});
  tonecanvas::composition_step();
  EXPECT_EQ(canvas.last_key, "0");
  ASSERT_FALSE(during_sweep.empty()) << "the sweep sounded nothing";
  int colour9 = 0, other = 0;
  for (std::uint8_t p : during_sweep) {
    colour9 += p == 9;
    other += p != 9 && p != 0;
  }
  EXPECT_GT(colour9, 1);  // more than the rectangle's one pixel: boxes in the step's colour
  EXPECT_EQ(other, 0);
  EXPECT_EQ(vm.count(0), kScreenWidth * kScreenHeight);  // and the return pass leaves it black
  EXPECT_EQ(canvas.paint_colour, 0);

  // With the sound off the sweep does not wait at all, so any time passing would be the delay.
  canvas.sound_on = 0;
  const std::int64_t before = vm.platform.now_ns();
  vm.platform.type_character('0');
  script({0.1, 0.9, 0.5, 0.5, 0.5, 0.5, 0.5});
  tonecanvas::composition_step();
  EXPECT_EQ(vm.platform.now_ns(), before);
  EXPECT_TRUE(vm.machine.random.scripted.empty());
}

TEST_F(ToneCanvasSteps, SpaceEndsTheProgramAfterTheQueuedTones) {
  std::vector<ToneRecord> log;
  vm.machine.sound.tone_log = &log;
  for (int i = 0; i < 40; ++i) step();  // enough to fill the tone queue
  const std::size_t queued = log.size();
  ASSERT_GE(queued, 40u);
  vm.platform.type_character(' ');
  EXPECT_THROW(step(), ProgramEnd);
  finish_run(vm.machine);
  EXPECT_EQ(log.size(), queued + 1);  // the step's own tone, then no further drawing or sound
  for (const ToneRecord& record : log) EXPECT_GE(record.start_unit, 0);  // every tone was played out
  EXPECT_FALSE(vm.platform.screen_shown());
}

TEST_F(ToneCanvasSteps, SpaceEndsWithoutTheDelay) {
  canvas.sound_on = 0;
  canvas.interval_on = 1;
  vm.platform.type_character(' ');
  EXPECT_THROW(step(), ProgramEnd);
  EXPECT_EQ(vm.platform.now_ns(), 0);
}

// ---- the pacing delay

TEST_F(ToneCanvasKeys, PacingDelayEndsOnTheThirdTickAfterItsStart) {
  const std::int64_t start_ticks[] = {0, 1000, 786520, 1572000};
  for (std::int64_t tick : start_ticks) {
    for (std::int64_t offset : {std::int64_t{0}, std::int64_t{40000000}}) {  // on a boundary, and inside
      const std::int64_t start = tick_start_ns(tick) + offset;
      test_support::VirtualMachine machine(start);
      canvas.interval_on = 1;
      tonecanvas::pacing_delay();
      EXPECT_EQ(canvas.interval_start, static_cast<Real>(tick * kClockTickSeconds));
      EXPECT_EQ(start + machine.platform.now_ns(), tick_start_ns(tick + 3)) << tick << "+" << offset;
    }
  }
}

TEST_F(ToneCanvasKeys, PacingDelayDoesNothingWhenSwitchedOff) {
  canvas.interval_on = 0;
  tonecanvas::pacing_delay();
  EXPECT_EQ(vm.platform.now_ns(), 0);
  EXPECT_EQ(canvas.interval_start, 0);
}

TEST_F(ToneCanvasKeys, PacingDelayAcrossMidnightLastsAsLongAsAnyOther) {
  constexpr std::int64_t kDay = 86400LL * 1000000000LL;
  struct Case {
    std::int64_t start_tick;
    std::int64_t end_tick_after_midnight;
  };
  // From the day's second-last tick: the last tick, midnight, tick 1, tick 2 (0.165 s in all).
  // From the last, short tick, whose reading rounds up to 86400 in single precision: ticks 1, 2, 3.
  const Case cases[] = {{kTicksPerDay - 1, 2}, {kTicksPerDay, 3}};
  for (const Case& c : cases) {
    const std::int64_t start = tick_start_ns(c.start_tick);
    test_support::VirtualMachine machine(start);
    canvas.interval_on = 1;
    tonecanvas::pacing_delay();
    EXPECT_EQ(machine.platform.now_ns(), kDay - start + tick_start_ns(c.end_tick_after_midnight))
        << c.start_tick;
    EXPECT_LT(machine.platform.now_ns(), 200000000);
  }
}

}  // namespace
