// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "linecanvas/linecanvas.h"
#include "services/machine.h"
#include "test_support/bits.h"
#include "test_support/virtual_machine.h"

using namespace services;

namespace {

// The frame's outline: 639 pixels along the top and bottom, 479 down each side, corners counted once.
constexpr int kFramePixels = 2 * 639 + 2 * 479 - 4;

class LineCompositionTest : public ::testing::Test {
 protected:
  linecanvas::LineCanvasRun run;
  linecanvas::LineCanvasState& state = run.record;
  LineCompositionTest() {
    set_graphics_screen(kGraphicsMode);
    set_text_colour(11);  // as start-up leaves it
    linecanvas::set_starting_settings(state);
    seed_random(12345);
  }
  void script(const std::vector<double>& fractions) {
    vm.machine.random.scripted.insert(vm.machine.random.scripted.end(), fractions.begin(), fractions.end());
  }
  int lit() const { return vm.machine.frame.pixels.size() - vm.count(0); }

  test_support::VirtualMachine vm;
};

struct SingleLine {
  const char* what;
  std::vector<double> draws;
  int x1, y1, x2, y2;  // the pixels the line covers, as a rectangle
  std::optional<std::array<Real, 3>> centre_and_half_length = std::nullopt;  // as stored, where worked out
};

TEST_F(LineCompositionTest, OneLineCoversExactlyItsPixelsInTheColourOfItsNumber) {
  const SingleLine cases[] = {
      {"horizontal example", {0.5, 0.5, 0.25, 0.25, 0.25, 0.75}, 305, 121, 336, 121, {{0.5f, 0.25f, 0.025f}}},
      {"vertical example", {0.25, 0.25, 0.5, 0.5, 0.25, 0.25}, 161, 229, 161, 252},
      {"sixth draw of exactly 0.5 is horizontal", {0.5, 0.5, 0.25, 0.25, 0.25, 0.5}, 305, 121, 336, 121},
      // r1 = 0 and r2 = 0.8 place the centre at 0.76: r1 carries the weight line_size, r2 the rest.
      {"draws used in their order", {0.0, 0.8, 0.6, 0.2, 0.64, 0.9}, 480, 106, 493, 106},
      // The first end point is 308.500013 as computed; rounded to single precision it is the tie 308.5,
      // which goes to the even pixel 308.
      {"first end point rounded to single precision first",
       {0.7495828391984105, 0.4875094057060778, 0.14973046770319343, 0.36105386912822723, 0.3747296896763146,
        0.9},
       308,
       169,
       333,
       169},
      // The second end point is 451.4999990 and stays 451; rounded to single precision it would be 451.5
      // and go to 452.
      {"second end point handed over unrounded",
       {0.9259770112112164, 0.6649458007887006, 0.26211747294291854, 0.8689059824682772, 0.21140734711661935,
        0.9},
       417,
       403,
       451,
       403},
  };
  for (const SingleLine& c : cases) {
    SCOPED_TRACE(c.what);
    clear_screen();
    state.line_number = 1;
    script(c.draws);
    script({0.125});  // a seventh fraction that must be left over
    linecanvas::draw_random_line();
    const int length = (c.x2 - c.x1) + (c.y2 - c.y1) + 1;
    EXPECT_EQ(vm.count(2, c.x1, c.y1, c.x2, c.y2), length);
    EXPECT_EQ(lit(), length);
    ASSERT_EQ(vm.machine.random.scripted.size(), 1u);  // six draws, no more
    EXPECT_EQ(vm.machine.random.scripted.front(), 0.125);
    vm.machine.random.scripted.clear();
    EXPECT_EQ(vm.machine.screen.text_colour, 11);  // a line's own colour leaves the default alone
    if (c.centre_and_half_length) {
      EXPECT_EQ(state.centre_x, (*c.centre_and_half_length)[0]);
      EXPECT_EQ(state.centre_y, (*c.centre_and_half_length)[1]);
      EXPECT_EQ(state.half_length, (*c.centre_and_half_length)[2]);
    }
  }
}

TEST_F(LineCompositionTest, ColoursCycleFromTwoAndAreNeverBlack) {
  const struct {
    Real line_number;
    int colour;
  } cases[] = {{1, 2}, {2, 3}, {14, 15}, {15, 1}, {16, 2}, {29, 15}, {30, 1}, {999, 10}, {1000, 11}};
  for (const auto& c : cases) {
    state.line_number = c.line_number;
    EXPECT_EQ(linecanvas::line_colour(), c.colour) << "line " << c.line_number;
  }
  for (int n = 1; n <= 1000; ++n) {
    state.line_number = static_cast<Real>(n);
    EXPECT_NE(linecanvas::line_colour(), 0) << "line " << n;
  }
}

TEST_F(LineCompositionTest, FrameRunsThroughItsFourCornersInTheTextColour) {
  linecanvas::draw_frame();
  for (const auto& [x, y] : {std::pair{1, 1}, {639, 1}, {639, 479}, {1, 479}}) EXPECT_EQ(vm.pixel(x, y), 11);
  EXPECT_EQ(vm.count(11, 1, 1, 639, 1), 639);
  EXPECT_EQ(vm.count(11, 1, 479, 639, 479), 639);
  EXPECT_EQ(vm.count(11, 1, 1, 1, 479), 479);
  EXPECT_EQ(vm.count(11, 639, 1, 639, 479), 479);
  EXPECT_EQ(vm.count(11), kFramePixels);
  EXPECT_EQ(vm.count(0, 0, 0, 639, 0), 640);  // row 0
  EXPECT_EQ(vm.count(0, 0, 0, 0, 479), 480);  // column 0
  // The last line ends back at the first corner.
  EXPECT_EQ(vm.machine.screen.last_x, 1);
  EXPECT_EQ(vm.machine.screen.last_y, 1);
}

TEST_F(LineCompositionTest, PictureDrawsExactlySixThousandFractions) {
  linecanvas::paint_picture();
  EXPECT_EQ(state.line_number, 1001);
  const std::uint32_t after_picture = vm.machine.random.state;
  seed_random(12345);
  for (int i = 0; i < 6000; ++i) random_fraction();
  EXPECT_EQ(vm.machine.random.state, after_picture);
}

// At line size 0 every line is the dot at its centre, so a picture can be laid out dot by dot: line n at
// x = 10 + (n - 1) % 500, y = 100 + 2 * ((n - 1) / 500). Its colours show the whole cycle of one picture.
TEST_F(LineCompositionTest, PictureAtSizeZeroIsOneDotPerLineInTheCyclingColours) {
  state.line_size = 0;
  std::vector<double> draws;
  for (int n = 1; n <= 1000; ++n) {
    const int x = 10 + (n - 1) % 500;
    const int y = 100 + 2 * ((n - 1) / 500);
    draws.insert(draws.end(), {0.75, (x - 1) / 639.0, 0.75, (y - 1) / 479.0, 0.5, n % 2 ? 0.25 : 0.75});
  }
  script(draws);
  linecanvas::paint_picture();
  EXPECT_TRUE(vm.machine.random.scripted.empty());
  for (int n = 1; n <= 1000; ++n) {
    const int x = 10 + (n - 1) % 500;
    const int y = 100 + 2 * ((n - 1) / 500);
    ASSERT_EQ(vm.pixel(x, y), 1 + n % 15) << "line " << n;
  }
  EXPECT_EQ(vm.pixel(509, 102), 11);  // line 1000
  EXPECT_EQ(lit(), kFramePixels + 1000);
}

TEST_F(LineCompositionTest, EveryPictureStartsBlackWithTheFrameFirst) {
  vm.machine.frame.pixels.fill(16);          // a value that no drawing writes
  script({0.5, 0.5, 0.0, 0.0, 0.25, 0.75});  // line 1 lies on the frame's top row, pixels 305..336
  linecanvas::paint_picture();
  EXPECT_EQ(vm.count(16), 0);
  EXPECT_EQ(vm.pixel(304, 1), 11);
  EXPECT_EQ(vm.pixel(320, 1), 2);
  EXPECT_EQ(vm.pixel(337, 1), 11);
}

// Sizes far past the screen and past the range of a Real: lines that cannot be placed are not seen, the
// picture goes on and the frame is still there.
TEST_F(LineCompositionTest, HugeAndInfiniteSizesPaintOnWithoutFault) {
  const Real sizes[] = {
      1.0f, 51.2f, 3276.8f, 1.0e20f, std::numeric_limits<Real>::max(), std::numeric_limits<Real>::infinity()};
  for (Real size : sizes) {
    SCOPED_TRACE(size);
    state.line_size = size;
    linecanvas::paint_picture();
    EXPECT_EQ(state.line_number, 1001);
    EXPECT_EQ(vm.machine.screen.text_colour, 11);
  }
  // At an infinite size every centre is NaN, so the picture is the frame alone.
  EXPECT_TRUE(std::isnan(state.centre_x));
  EXPECT_EQ(vm.count(11), kFramePixels);
  EXPECT_EQ(lit(), kFramePixels);
}

TEST(LineCanvasToReal, StoresRoundToSinglePrecisionAndOverflowToInfinity) {
  constexpr Real kInf = std::numeric_limits<Real>::infinity();
  constexpr Real kMax = std::numeric_limits<Real>::max();
  EXPECT_EQ(linecanvas::to_real(0.1), 0.1f);
  EXPECT_EQ(linecanvas::to_real(2.0 * kMax), kInf);
  EXPECT_EQ(linecanvas::to_real(-2.0 * kMax), -kInf);
  EXPECT_EQ(linecanvas::to_real(0x1.ffffffp127), kInf);  // the tie goes to the even neighbour, infinity
  EXPECT_EQ(linecanvas::to_real(std::nextafter(0x1.ffffffp127, 0.0)), kMax);
  EXPECT_TRUE(std::isnan(linecanvas::to_real(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(test_support::float_bits(linecanvas::kDefaultLineSize), 0x3D4CCCCDu);
}

}  // namespace
