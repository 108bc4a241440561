// SPDX-License-Identifier: GPL-2.0-or-later
// The composition loop: one filled rectangle and its tone per step.
#include <cmath>

#include "services/screen.h"
#include "services/sound.h"
#include "tonecanvas/tonecanvas.h"

namespace tonecanvas {

using namespace services;

namespace {
constexpr Real kSweepTrigger = 0.00005f;  // largest difference of two draws that starts a sweep, exclusive
constexpr Real kScreenWidth = 640;
constexpr Real kScreenHeight = 480;
constexpr Real kColours = 16;
constexpr Real kOn = 1;
constexpr Real kRectangleToneTicks = 0.3f;
}  // namespace

void composition_step() {
  CanvasState& s = canvas();

  // 1. The sweep trigger: two draws lying very close together.
  const double r1 = random_fraction();
  const double r2 = random_fraction();
  if (std::fabs(r1 - r2) < kSweepTrigger) centre_sweep();

  // 2. The step's four fractions.
  s.fraction_x = static_cast<Real>(random_fraction());
  s.fraction_y = static_cast<Real>(random_fraction());
  s.fraction_width = static_cast<Real>(random_fraction());
  s.fraction_height = static_cast<Real>(random_fraction());

  // 3. Place the rectangle; it reaches at most to the right and bottom edges.
  s.rect_x = static_cast<Real>(double{s.fraction_x} * kScreenWidth);
  s.rect_y = static_cast<Real>(double{s.fraction_y} * kScreenHeight);
  s.rect_width = static_cast<Real>((double{kScreenWidth} - s.rect_x) * s.fraction_width);
  s.rect_height = static_cast<Real>((double{kScreenHeight} - s.rect_y) * s.fraction_height);

  // 4. The colour, rounded down: the seventh draw.
  s.paint_colour = static_cast<Real>(to_integer_part(random_fraction() * kColours));

  // 5. The box, its far corner rounded to single precision before it is handed over.
  const Real far_x = s.rect_x + s.rect_width;
  const Real far_y = s.rect_y + s.rect_height;
  draw_box({s.rect_x, s.rect_y}, {far_x, far_y}, whole_number(s.paint_colour), BoxStyle::filled);

  // 6. The tone: pitch grows with the fractions' product, the colour and the frequency settings.
  if (s.sound_on == kOn) {
    double frequency = double{s.fraction_x} * s.fraction_y * s.fraction_width * s.fraction_height;
    frequency = square_root(frequency) * s.paint_colour * s.highest_frequency / kColours + s.lowest_frequency;
    play_tone(whole_number(frequency), kRectangleToneTicks);
  }

  // 7. One key; the '0' key's sweep ends the step at once.
  if (handle_key()) return;

  // 8. The pacing delay, when switched on.
  pacing_delay();
}

}  // namespace tonecanvas
