// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "services/machine.h"
#include "services/screen.h"
#include "services/sound.h"
#include "test_support/virtual_machine.h"
#include "tonecanvas/tonecanvas.h"

using namespace services;

namespace {

constexpr int kPixels = kScreenWidth * kScreenHeight;
constexpr int kOldColour = 7;
constexpr int kPaint = 5;

// A sweep over a screen painted in kOldColour. Two long tones are queued first, so that from the first box
// on every sweep tone waits for room; the screen is copied at the first sound pulled during each wait, when
// exactly (tones queued - 1) boxes have been drawn.
class CentreSweepTest : public ::testing::Test {
 protected:
  tonecanvas::CanvasRun run;
  tonecanvas::CanvasState& canvas = run.record;
  CentreSweepTest() {
    tonecanvas::set_starting_settings(canvas);
    canvas.paint_colour = kPaint;
    vm.machine.sound.tone_log = &log;
    set_graphics_screen(kGraphicsMode);
    draw_box({0, 0}, {639, 479}, kOldColour, BoxStyle::filled);
  }

  void sweep_watching(std::initializer_list<std::size_t> boxes) {
    for (std::size_t b : boxes) wanted[b + 1] = true;
    vm.platform.on_samples = [this](const float*, std::int64_t) {
      const std::size_t queued = log.size();
      if (wanted.count(queued) && !screens.count(queued - 1))
        screens[queued - 1].assign(vm.machine.frame.pixels.begin(), vm.machine.frame.pixels.end());
    };
    play_tone(100, 1);
    play_tone(100, 1);
    tonecanvas::centre_sweep();
    finish_sound();
    sweep_log.assign(log.begin() + 2, log.end());
  }

  // The screen after `boxes` boxes: pixel colour counts and the bounding box of the paint colour.
  int count_on(std::size_t boxes, int colour, int x0 = 0, int y0 = 0, int x1 = 639, int y1 = 479) const {
    const std::vector<std::uint8_t>& s = screens.at(boxes);
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += s[y * kScreenWidth + x] == colour;
    return n;
  }

  std::vector<int> frequencies(std::size_t from, std::size_t to) const {
    std::vector<int> f;
    for (std::size_t i = from; i < to; ++i) {
      EXPECT_EQ(sweep_log[i].entry.sound_units, 3u);
      f.push_back(sweep_log[i].entry.divisor);
    }
    return f;
  }
  static std::vector<int> divisors(std::initializer_list<int> hz) {
    std::vector<int> d;
    for (int f : hz) d.push_back(1193182 / f);
    return d;
  }

  std::vector<ToneRecord> log;
  std::vector<ToneRecord> sweep_log;
  std::map<std::size_t, bool> wanted;
  std::map<std::size_t, std::vector<std::uint8_t>> screens;
  test_support::VirtualMachine vm;
};

TEST_F(CentreSweepTest, StartingSettingsGiveTwoPassesOf501Boxes) {
  sweep_watching({1, 2, 3, 501});
  ASSERT_EQ(sweep_log.size(), 1002u);
  EXPECT_EQ(canvas.sweep_span, 560);
  EXPECT_EQ(canvas.sweep_step, -1.12f);

  // The first boxes: the centre pixel, then (319, 240)-(321, 240), then (319, 239)-(321, 241).
  EXPECT_EQ(count_on(1, kPaint), 1);
  EXPECT_EQ(count_on(1, kPaint, 320, 240, 320, 240), 1);
  EXPECT_EQ(count_on(2, kPaint), 3);
  EXPECT_EQ(count_on(2, kPaint, 319, 240, 321, 240), 3);
  EXPECT_EQ(count_on(3, kPaint), 9);
  EXPECT_EQ(count_on(3, kPaint, 319, 239, 321, 241), 9);
  // The outward pass paints the whole screen, the last box reaching past the right and bottom edges.
  EXPECT_EQ(count_on(501, kPaint), kPixels);

  EXPECT_EQ(frequencies(0, 6), divisors({640, 641, 642, 643, 644, 646}));
  EXPECT_EQ(frequencies(500, 504), divisors({1200, 1200, 1199, 1198}));
  EXPECT_EQ(frequencies(1001, 1002), divisors({640}));
  // The sweep tones follow one another with no gap.
  for (std::size_t i = 1; i < sweep_log.size(); ++i)
    ASSERT_EQ(sweep_log[i].start_unit, sweep_log[i - 1].start_unit + 3) << i;

  EXPECT_EQ(vm.count(0), kPixels);
  EXPECT_EQ(canvas.paint_colour, 0);
}

TEST_F(CentreSweepTest, SinglePrecisionSumEndsTheWidestOutwardPassOneBoxShort) {
  // The frequency keys' values: 2560, and 1200 raised by 10 % fifteen times in single precision.
  canvas.lowest_frequency = 2560;
  Real highest = 1200;
  for (int i = 0; i < 15; ++i) highest = static_cast<Real>(double{highest} * 1.1f);
  canvas.highest_frequency = highest;
  ASSERT_NEAR(highest, 5012.7, 0.05);

  sweep_watching({500});
  // Here the sum also falls just short of the lowest frequency: the return pass has 500 boxes too.
  ASSERT_EQ(sweep_log.size(), 500u + 500u);
  // The outward pass ends with the box from (1, 0) to (639, 480): column 0 keeps its old colours.
  EXPECT_EQ(count_on(500, kOldColour, 0, 0, 0, 479), 480);
  EXPECT_EQ(count_on(500, kPaint, 1, 0, 639, 479), 639 * 480);
  // The return pass begins exactly at the highest frequency with the full-screen box.
  EXPECT_EQ(sweep_log[500].entry.divisor, 1193182 / 5013);
  EXPECT_EQ(sweep_log[499].entry.divisor, 1193182 / 5008);
  EXPECT_EQ(vm.count(0), kPixels);
}

TEST_F(CentreSweepTest, SoundOffDrawsTheSameBoxesSilently) {
  canvas.sound_on = 0;
  tonecanvas::centre_sweep();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(vm.platform.sound_started());
  EXPECT_EQ(vm.platform.now_ns(), 0);
  EXPECT_EQ(vm.count(0), kPixels);
  EXPECT_EQ(canvas.sweep_from, 1200);
  EXPECT_EQ(canvas.sweep_to, 640);
  EXPECT_LT(canvas.sweep_frequency, 640);
}

TEST_F(CentreSweepTest, EveryFrequencyRangeOfTheKeysEndsBlack) {
  // The extremes of the keys' ranges: the narrowest span and the widest.
  const std::pair<Real, Real> ranges[] = {{80, 130}, {80, 5012.7f}, {2560, 2620}, {640, 1200}};
  for (auto [low, high] : ranges) {
    SCOPED_TRACE(high);
    canvas.lowest_frequency = low;
    canvas.highest_frequency = high;
    canvas.paint_colour = 9;
    draw_box({0, 0}, {639, 479}, kOldColour, BoxStyle::filled);
    log.clear();
    tonecanvas::centre_sweep();
    EXPECT_EQ(vm.count(0), kPixels);
    EXPECT_GE(log.size(), 1000u);
    EXPECT_LE(log.size(), 1002u);
  }
}

}  // namespace
