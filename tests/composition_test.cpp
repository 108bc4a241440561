// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "services/machine.h"
#include "services/sound.h"
#include "test_support/virtual_machine.h"
#include "tonecanvas/tonecanvas.h"

using namespace services;

namespace {

class CompositionTest : public ::testing::Test {
 protected:
  tonecanvas::CanvasRun run;
  tonecanvas::CanvasState& canvas = run.record;
  CompositionTest() {
    tonecanvas::set_starting_settings(canvas);
    set_graphics_screen(kGraphicsMode);
  }
  void script(std::initializer_list<double> fractions) {
    vm.machine.random.scripted.insert(vm.machine.random.scripted.end(), fractions);
  }
  test_support::VirtualMachine vm;
};

TEST_F(CompositionTest, ChosenFractionsPaintTheExampleBox) {
  // r1 and r2 far apart (no sweep), four fractions of 0.5, colour draw 0.75.
  script({0.1, 0.9, 0.5, 0.5, 0.5, 0.5, 0.75});
  tonecanvas::composition_step();
  EXPECT_EQ(canvas.rect_x, 320);
  EXPECT_EQ(canvas.rect_y, 240);
  EXPECT_EQ(canvas.rect_width, 160);
  EXPECT_EQ(canvas.rect_height, 120);
  EXPECT_EQ(canvas.paint_colour, 12);
  EXPECT_EQ(vm.count(12, 320, 240, 480, 360), 161 * 121);
  EXPECT_EQ(vm.count(12), 161 * 121);
  EXPECT_TRUE(vm.machine.random.scripted.empty());  // exactly seven draws
}

TEST_F(CompositionTest, ChosenFractionsSoundTheExampleTone) {
  std::vector<ToneRecord> log;
  vm.machine.sound.tone_log = &log;
  script({0.1, 0.9, 0.5, 0.5, 0.5, 0.5, 0.75});
  tonecanvas::composition_step();
  finish_sound();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].entry.divisor, 1379);  // 865 Hz, sounding at 865.25 Hz
  EXPECT_EQ(log[0].entry.sound_units, 10u);
  EXPECT_EQ(log[0].entry.silence_units, 0u);
  EXPECT_EQ(log[0].start_unit, 0);
}

TEST_F(CompositionTest, ZeroWidthAndHeightGiveOnePixelStrips) {
  script({0.1, 0.9, 0.25, 0.5, 0.0, 0.5, 0.5});
  tonecanvas::composition_step();
  EXPECT_EQ(vm.count(8), 121);  // x = 160, y 240..360
  EXPECT_EQ(vm.count(8, 160, 240, 160, 360), 121);
  script({0.1, 0.9, 0.25, 0.5, 0.5, 0.0, 0.75});
  tonecanvas::composition_step();
  EXPECT_EQ(vm.count(12, 160, 240, 400, 240), 241);
}

TEST_F(CompositionTest, FarCornerAtTheScreenEdgeIsClipped) {
  // fraction_x near 1 and full width: the far corner rounds to 640, one past the last column.
  script({0.1, 0.9, 0.999, 0.998, 1.0 - 1.0 / 2147483648.0, 1.0 - 1.0 / 2147483648.0, 0.99});
  tonecanvas::composition_step();
  EXPECT_EQ(canvas.paint_colour, 15);
  EXPECT_EQ(vm.count(15), 1 * 1);  // corner (639.36, 479.04) to (640, 480): one pixel left on the screen
  EXPECT_EQ(vm.pixel(639, 479), 15);
}

}  // namespace
