// SPDX-License-Identifier: GPL-2.0-or-later
// The last seconds of a run (the page's "last 10 s" GIF and video): every frame, sample and picture of the
// stretch as the whole run gives it at the same time, and the run's length the same whether or not its
// pictures are painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "recipe/keys.h"
#include "render/render.h"
#include "services/platform.h"

namespace {

struct Case {
  const char* name;
  render::ProgramName program;
  const char* keys;
  int steps;
  int frame_rate;
  std::int64_t from_ns;
};

const Case kCases[] = {
    {"tonecanvas_sound", render::ProgramName::tonecanvas, "space@0,up@30", 160, 10, 2'000'000'000},
    {"tonecanvas_silent", render::ProgramName::tonecanvas, "space@0,.@5", 1000, 30, 25'000'000},
    {"tonecanvas_rate_off_the_grid", render::ProgramName::tonecanvas, "space@0,0@20", 120, 30, 1'234'567'891},
    {"linecanvas", render::ProgramName::linecanvas, "space@0", 6, 10, 4'000'000'000},
};

struct Made {
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<float> samples;
  std::vector<std::vector<std::uint8_t>> screens;
  render::RunResult result;
};

Made make(const Case& c, std::int64_t from_ns) {
  Made made;
  render::RunRequest request;
  request.program = c.program;
  request.ticks = 786520;
  request.steps = c.steps;
  request.keys = recipes::parse_key_list(c.keys);
  request.from_ns = from_ns;
  request.frame_streams.push_back(
      {[&](const std::uint8_t* pixels) { made.frames.emplace_back(pixels, pixels + 640 * 480); },
       c.frame_rate});
  request.on_samples = [&](const float* samples, std::int64_t count) {
    made.samples.insert(made.samples.end(), samples, samples + count);
  };
  request.on_step_screen = [&](const std::uint8_t* pixels) {
    made.screens.emplace_back(pixels, pixels + 640 * 480);
  };
  made.result = render::run(request);
  return made;
}

class RunStretch : public testing::TestWithParam<Case> {};

TEST_P(RunStretch, IsTheTailOfTheWholeRun) {
  const Case& c = GetParam();
  const Made whole = make(c, 0);
  const Made tail = make(c, c.from_ns);
  ASSERT_GT(whole.result.end_ns, c.from_ns);
  EXPECT_EQ(tail.result.end_ns, whole.result.end_ns);

  // Frame k is due at ceil(k / rate s): the stretch starts at the first one due at or after from_ns.
  std::size_t first_frame = 0;
  while (static_cast<std::int64_t>(
             (static_cast<services::Int128>(first_frame) * 1'000'000'000 + c.frame_rate - 1) / c.frame_rate) <
         c.from_ns)
    ++first_frame;
  ASSERT_LT(first_frame, whole.frames.size());
  ASSERT_EQ(tail.frames.size(), whole.frames.size() - first_frame);
  for (std::size_t k = 0; k < tail.frames.size(); ++k)
    ASSERT_TRUE(tail.frames[k] == whole.frames[first_frame + k]) << "frame " << first_frame + k;

  std::size_t first_sample = 0;
  while (static_cast<std::int64_t>((static_cast<services::Int128>(first_sample) * 1'000'000'000 + 47999) /
                                   48000) < c.from_ns)
    ++first_sample;
  ASSERT_EQ(tail.samples.size(), whole.samples.size() - first_sample);
  EXPECT_TRUE(std::equal(tail.samples.begin(), tail.samples.end(), whole.samples.begin() + first_sample));

  // The pictures of the stretch are the last ones of the whole run.
  ASSERT_LE(tail.screens.size(), whole.screens.size());
  ASSERT_FALSE(tail.screens.empty());
  for (std::size_t k = 1; k <= tail.screens.size(); ++k)
    ASSERT_TRUE(tail.screens[tail.screens.size() - k] == whole.screens[whole.screens.size() - k]) << k;
}

// The page measures a session's length with a run that paints only its last picture.
TEST_P(RunStretch, LengthIsTheSameUnpainted) {
  const Case& c = GetParam();
  render::RunRequest request;
  request.program = c.program;
  request.ticks = 786520;
  request.steps = c.steps;
  request.keys = recipes::parse_key_list(c.keys);
  EXPECT_EQ(render::run(request).end_ns, make(c, 0).result.end_ns);
}

std::string case_name(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Runs, RunStretch, testing::ValuesIn(kCases), case_name);

}  // namespace
