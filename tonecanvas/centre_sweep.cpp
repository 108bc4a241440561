// SPDX-License-Identifier: GPL-2.0-or-later
// The centre sweep: outline boxes of the screen's shape grow from the centre in the paint colour with rising
// tones, then shrink back in black with falling tones, leaving the screen black.
#include "services/screen.h"
#include "services/sound.h"
#include "tonecanvas/tonecanvas.h"

namespace tonecanvas {

using namespace services;

namespace {
constexpr Real kIncrements = 500;  // frequency increments in a pass
constexpr Real kCentreX = 320;     // also the largest half-width
constexpr Real kCentreY = 240;     // also the largest half-height
constexpr Real kSweepToneTicks = 0.1f;
constexpr Real kOn = 1;
}  // namespace

void centre_sweep() {
  CanvasState& s = canvas();

  // 1-3. The range, the box scale and the increment.
  s.sweep_from = s.lowest_frequency;
  s.sweep_to = s.highest_frequency;
  s.sweep_span = static_cast<Real>(double{s.sweep_to} - s.sweep_from);
  s.sweep_step = static_cast<Real>((double{s.sweep_to} - s.sweep_from) / kIncrements);

  for (;;) {
    // 4. One pass; its limit and increment are fixed when it starts.
    const Real limit = s.sweep_to;
    const Real increment = s.sweep_step;
    for (s.sweep_frequency = s.sweep_from;
         increment >= 0 ? s.sweep_frequency <= limit : s.sweep_frequency >= limit;
         s.sweep_frequency = static_cast<Real>(double{s.sweep_frequency} + increment)) {
      s.rect_x =
          static_cast<Real>((double{s.sweep_frequency} - s.lowest_frequency) * kCentreX / s.sweep_span);
      s.rect_y =
          static_cast<Real>((double{s.sweep_frequency} - s.lowest_frequency) * kCentreY / s.sweep_span);
      const Real left = static_cast<Real>(double{kCentreX} - s.rect_x);
      const Real top = static_cast<Real>(double{kCentreY} - s.rect_y);
      const Real right = static_cast<Real>(double{kCentreX} + s.rect_x);
      const Real bottom = static_cast<Real>(double{kCentreY} + s.rect_y);
      draw_box({left, top}, {right, bottom}, whole_number(s.paint_colour), BoxStyle::outline);
      if (s.sound_on == kOn) play_tone(whole_number(s.sweep_frequency), kSweepToneTicks);
    }

    // 5. After the outward pass, the return pass in black from the top of the range; after that, done.
    if (s.sweep_step < 0) return;
    s.sweep_step = -s.sweep_step;
    s.sweep_from = s.highest_frequency;
    s.sweep_to = s.lowest_frequency;
    s.paint_colour = 0;
  }
}

}  // namespace tonecanvas
