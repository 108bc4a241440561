// SPDX-License-Identifier: GPL-2.0-or-later
// One picture: the frame, then 1000 random horizontal and vertical lines in cycling colours.
#include <cmath>
#include <limits>

#include "linecanvas/linecanvas.h"
#include "services/screen.h"

namespace linecanvas {

using namespace services;

namespace {
constexpr Real kLinesPerPicture = 1000;
constexpr Real kSpread = 100;  // factor and divisor of the position formula
constexpr Real kOne = 1;
constexpr Real kVerticalBelow = 0.5f;
constexpr Real kColourCycle = 15;

// The smallest magnitude that IEEE round-to-nearest takes past the largest Real: halfway to the next power
// of two, where the tie goes to the even neighbour, which is the infinity.
constexpr double kRealOverflow = 0x1.ffffffp127;
}  // namespace

Real to_real(double value) {
  static_assert(std::numeric_limits<Real>::is_iec559 && std::numeric_limits<Real>::has_infinity);
  if (value >= kRealOverflow) return std::numeric_limits<Real>::infinity();
  if (value <= -kRealOverflow) return -std::numeric_limits<Real>::infinity();
  return static_cast<Real>(value);  // in range, or NaN
}

void paint_picture() {
  LineCanvasState& s = state();
  clear_screen();
  draw_frame();
  s.line_number = 1;
  while (s.line_number <= kLinesPerPicture) {
    draw_random_line();
    s.line_number = to_real(double{s.line_number} + kOne);
  }
}

// Without a colour of its own the frame takes the text colour, which start-up left at 11.
void draw_frame() {
  const LineCanvasState& s = state();
  draw_line({s.frame_left, s.frame_top}, {s.frame_width, s.frame_top});
  draw_line_to({s.frame_width, s.frame_height});
  draw_line_to({s.frame_left, s.frame_height});
  draw_line_to({s.frame_left, s.frame_top});
}

void draw_random_line() {
  LineCanvasState& s = state();
  const double size = s.line_size;

  // Each centre is a weighted mean of two draws; the first is drawn and weighted before the second is drawn.
  const double x_near = size * random_fraction();
  s.centre_x = to_real(x_near + ((random_fraction() * kSpread) * (kOne - size)) / kSpread);
  const double y_near = size * random_fraction();
  s.centre_y = to_real(y_near + ((random_fraction() * kSpread) * (kOne - size)) / kSpread);
  s.half_length = to_real((kOne - square_root(random_fraction())) * size);

  if (random_fraction() < kVerticalBelow)
    vertical_line();
  else
    horizontal_line();
}

// The first end point is stored to single precision before the call; the second goes over as computed.
void horizontal_line() {
  const LineCanvasState& s = state();
  const double y = s.frame_top + double{s.centre_y} * s.frame_height;
  const double x1 = s.frame_left + (double{s.centre_x} - s.half_length) * s.frame_width;
  const double x2 = s.frame_left + (double{s.centre_x} + s.half_length) * s.frame_width;
  draw_line({to_real(x1), to_real(y)}, {x2, y}, line_colour());
}

void vertical_line() {
  const LineCanvasState& s = state();
  const double x = s.frame_left + double{s.centre_x} * s.frame_width;
  const double y1 = s.frame_top + (double{s.centre_y} - s.half_length) * s.frame_height;
  const double y2 = s.frame_top + (double{s.centre_y} + s.half_length) * s.frame_height;
  draw_line({to_real(x), to_real(y1)}, {x, y2}, line_colour());
}

// Lines 1, 2, ... take the colours 2, 3, ..., 15, 1, 2, ...: never black.
int line_colour() {
  return whole_number(kOne + real_remainder(state().line_number, kColourCycle));
}

}  // namespace linecanvas
