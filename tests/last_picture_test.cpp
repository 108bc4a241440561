// SPDX-License-Identifier: GPL-2.0-or-later
// A run that looks only at its last picture paints only what that picture shows (DeferredPaint); its
// pixels must be the ones painting every step gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/render.h"
#include "services/deferred_paint.h"

namespace {

constexpr int kWidth = services::kScreenWidth;
constexpr int kHeight = services::kScreenHeight;

// Fills of every shape, whole-screen ones among them, settled at random moments, beyond the number of fills
// kept before settling on its own; against the same fills painted at once.
TEST(DeferredPaint, SettlesToThePixelsOfPaintingEveryFill) {
  services::Framebuffer deferred_frame;
  services::Framebuffer painted_frame;
  services::DeferredPaint deferred(deferred_frame);
  std::mt19937 random(7);
  const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int i = 0; i < 400000; ++i) {
    int x_low = below(kWidth), y_low = below(kHeight), x_high = x_low, y_high = y_low;
    switch (below(6)) {
      case 0:
        x_high = x_low + below(kWidth - x_low);
        break;  // a row span
      case 1:
        y_high = y_low + below(kHeight - y_low);
        break;  // a column
      case 2:
        x_high = x_low + below(std::min(80, kWidth - x_low));
        break;  // short, often within one word
      case 3:
        if (below(50000) == 0) x_low = y_low = 0, x_high = kWidth - 1, y_high = kHeight - 1;
        break;
      default:
        x_high = x_low + below(kWidth - x_low);
        y_high = y_low + below(kHeight - y_low);
    }
    const auto colour = static_cast<std::uint8_t>(below(16));
    deferred.fill(x_low, x_high, y_low, y_high, colour);
    for (int y = y_low; y <= y_high; ++y)
      std::memset(painted_frame.pixels.data() + y * kWidth + x_low, colour,
                  static_cast<std::size_t>(x_high - x_low + 1));
    if (below(100000) == 0 || i == 399999) {
      deferred.settle();
      ASSERT_TRUE(deferred_frame.pixels == painted_frame.pixels) << "after fill " << i;
    }
  }
}

struct Case {
  const char* name;
  render::ProgramName program;
  std::int64_t ticks;
  int steps;
  const char* keys;
};

// Seeds, sound on and off, the pacing delay, the tone range's keys, centre sweeps on a key and at random
// (some ending the run on the sweep's black screen), ends by key and by Ctrl+Break; linecanvas's line sizes
// (far off the screen when large), its wait mode and ESC; long enough to pass the fills kept at once.
const Case kCases[] = {
    {"tone_sound_on", render::ProgramName::tonecanvas, 786520, 3000, "space@0"},
    {"tone_sound_on_other_seed", render::ProgramName::tonecanvas, 12345, 2500, "a@0,up@5,right@9,left@900"},
    {"tone_sound_off_long", render::ProgramName::tonecanvas, 1500000, 300000, "space@0,.@1,down@7,down@8"},
    {"tone_sweep_last", render::ProgramName::tonecanvas, 4321, 40, "space@0,0@40"},
    {"tone_sweeps_sound_on_off", render::ProgramName::tonecanvas, 99, 900, "x@0,0@50,.@60,0@300,.@301,0@899"},
    {"tone_pacing_delay", render::ProgramName::tonecanvas, 600000, 200, "space@0,.@1,enter@2,enter@150"},
    {"tone_ended_by_space", render::ProgramName::tonecanvas, 700000, 5000, "space@0,.@1,space@3000"},
    {"tone_ctrl_break", render::ProgramName::tonecanvas, 1234, 500, "a@0,ctrl-break@40,x@41"},
    {"tone_midnight", render::ProgramName::tonecanvas, 1573039, 20000, "space@0,.@1"},
    {"line_sizes", render::ProgramName::linecanvas, 786520, 14,
     "x@0,+@1,+@2,-@3,-@4,-@5,enter@6,+@7,+@8,+@9,+@10,+@11,+@12,+@13"},
    {"line_wait_and_esc", render::ProgramName::linecanvas, 300000, 7,
     "x@0,space@1,space@1,q@2,+@3,space@4,esc@4"},
    {"line_far_off", render::ProgramName::linecanvas, 42, 40,
     "x@0,+@1,+@2,+@3,+@4,+@5,+@6,+@7,+@8,+@9,+@10,+@11,+@12,+@13,+@14,+@15,+@16,+@17,+@18,+@19,+@20"},
};

class LastPicture : public testing::TestWithParam<Case> {};

TEST_P(LastPicture, IsThePictureOfPaintingEveryStep) {
  const Case& c = GetParam();
  render::RunRequest request;
  request.program = c.program;
  request.ticks = c.ticks;
  request.steps = c.steps;
  request.keys = recipes::parse_key_list(c.keys);
  request.paint_only_last = false;
  const render::RunResult painted = render::run(request);
  request.paint_only_last = true;
  const render::RunResult deferred = render::run(request);
  EXPECT_EQ(deferred.stop, painted.stop);
  EXPECT_EQ(deferred.steps, painted.steps);
  EXPECT_EQ(deferred.state, painted.state);
  EXPECT_TRUE(deferred.help_screen == painted.help_screen);
  ASSERT_EQ(deferred.screen.size(), painted.screen.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < painted.screen.size(); ++i)
    differing += deferred.screen[i] != painted.screen[i];
  EXPECT_EQ(differing, 0u);
}

std::string case_name(const testing::TestParamInfo<Case>& run) {
  return run.param.name;
}
INSTANTIATE_TEST_SUITE_P(Runs, LastPicture, testing::ValuesIn(kCases), case_name);

}  // namespace
