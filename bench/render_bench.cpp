// SPDX-License-Identifier: GPL-2.0-or-later
// canvas-render's speed beside its limit: the whole render of tonecanvas with its sound switched off, and of
// linecanvas, each next to a minimal loop that makes the same draws and only fills the same rectangles or
// sets the same pixels in a 640x480 array. At the end it prints each render's speed as a fraction of its
// loop's (the goal is 0.8 or more).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include <unistd.h>

#include "render/render.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kToneSteps = 20000;
constexpr int kPictures = 100;

using Pixels = std::array<std::uint8_t, kWidth * kHeight>;

render::RunRequest request(render::ProgramName program, int steps, const char* keys) {
  render::RunRequest r;
  r.program = program;
  r.ticks = 786520;
  r.steps = steps;
  r.keys = recipes::parse_key_list(keys);
  return r;
}

double draw(std::uint32_t& state) {
  state = state * 134775813u + 1u;
  return static_cast<double>(state >> 1) / 2147483648.0;
}

void fill(Pixels& pixels, long x1, long y1, long x2, long y2, std::uint8_t colour) {
  const long x_low = std::max(0L, std::min(x1, x2)), x_high = std::min(639L, std::max(x1, x2));
  const long y_low = std::max(0L, std::min(y1, y2)), y_high = std::min(479L, std::max(y1, y2));
  if (x_low > x_high) return;
  for (long y = y_low; y <= y_high; ++y) std::memset(&pixels[y * kWidth + x_low], colour, x_high - x_low + 1);
}

// tonecanvas with '.' read in step 1: no tone paces it after that step.
void BM_RenderTonecanvasSoundOff(benchmark::State& bench) {
  const render::RunRequest r = request(render::ProgramName::tonecanvas, kToneSteps, "space@0,.@1");
  for (auto _ : bench) benchmark::DoNotOptimize(render::run(r).steps);
  bench.SetItemsProcessed(bench.iterations() * kToneSteps);  // steps
}
BENCHMARK(BM_RenderTonecanvasSoundOff)->Unit(benchmark::kMillisecond);

// The same steps' seven draws and filled rectangles, and nothing else.
void BM_FillSameRectangles(benchmark::State& bench) {
  const std::uint32_t seed = *render::run(request(render::ProgramName::tonecanvas, 1, "space@0")).seed_state;
  Pixels pixels{};
  for (auto _ : bench) {
    std::uint32_t random = seed;
    for (int step = 0; step < kToneSteps; ++step) {
      draw(random);
      draw(random);
      const float fx = static_cast<float>(draw(random)), fy = static_cast<float>(draw(random));
      const float fw = static_cast<float>(draw(random)), fh = static_cast<float>(draw(random));
      const float x = static_cast<float>(fx * 640.0), y = static_cast<float>(fy * 480.0);
      const float w = static_cast<float>((640.0 - x) * fw), h = static_cast<float>((480.0 - y) * fh);
      const auto colour = static_cast<std::uint8_t>(std::floor(draw(random) * 16));
      fill(pixels, std::lrint(x), std::lrint(y), std::lrint(x + w), std::lrint(y + h), colour);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  bench.SetItemsProcessed(bench.iterations() * kToneSteps);
}
BENCHMARK(BM_FillSameRectangles)->Unit(benchmark::kMillisecond);

// linecanvas with no key: each picture is followed by its one-second pause, in virtual time.
void BM_RenderLinecanvas(benchmark::State& bench) {
  const render::RunRequest r = request(render::ProgramName::linecanvas, kPictures, "space@0");
  for (auto _ : bench) benchmark::DoNotOptimize(render::run(r).steps);
  bench.SetItemsProcessed(bench.iterations() * kPictures);  // pictures
}
BENCHMARK(BM_RenderLinecanvas)->Unit(benchmark::kMillisecond);

// Round half to even, as the screen rounds coordinates (the default rounding mode).
long nearest(double x) {
  return std::lrint(x);
}

// Bresenham's rule from the end with the smaller x, both ends clipped to the screen: only horizontal and
// vertical lines reach it here, so clipping is clamping.
void vertical(Pixels& pixels, long x, long y1, long y2, std::uint8_t colour) {
  if (x < 0 || x >= kWidth) return;
  for (long y = std::max(0L, std::min(y1, y2)); y <= std::min(479L, std::max(y1, y2)); ++y)
    pixels[static_cast<std::size_t>(y * kWidth + x)] = colour;
}

// The same pictures with the program's own arithmetic (its single-precision record fields and its
// formulas' double intermediates), so that the pixels are the same: a cleared array, the frame, and each
// line's six draws and its span of pixels.
void paint_same_lines(Pixels& pixels, std::uint32_t& random, int pictures) {
  const double size = 0.05f;
  for (int picture = 0; picture < pictures; ++picture) {
    pixels.fill(0);
    fill(pixels, 1, 1, 639, 1, 11);
    fill(pixels, 639, 1, 639, 479, 11);
    fill(pixels, 1, 479, 639, 479, 11);
    fill(pixels, 1, 1, 1, 479, 11);
    for (int n = 1; n <= 1000; ++n) {
      const double x_near = size * draw(random);
      const float cx = static_cast<float>(x_near + ((draw(random) * 100) * (1 - size)) / 100);
      const double y_near = size * draw(random);
      const float cy = static_cast<float>(y_near + ((draw(random) * 100) * (1 - size)) / 100);
      const float half = static_cast<float>((1 - std::sqrt(draw(random))) * size);
      const auto colour = static_cast<std::uint8_t>(1 + n % 15);
      if (draw(random) < 0.5) {
        const double x = 1 + double{cx} * 639;
        const float y1 = static_cast<float>(1 + (double{cy} - half) * 479);
        const double y2 = 1 + (double{cy} + half) * 479;
        vertical(pixels, nearest(static_cast<float>(x)), nearest(y1), nearest(y2), colour);
      } else {
        const double y = 1 + double{cy} * 479;
        const float x1 = static_cast<float>(1 + (double{cx} - half) * 639);
        const double x2 = 1 + (double{cx} + half) * 639;
        const long row = nearest(static_cast<float>(y));
        if (row >= 0 && row < kHeight) fill(pixels, nearest(x1), row, nearest(x2), row, colour);
      }
    }
  }
}

void BM_SetSameLinePixels(benchmark::State& bench) {
  const render::RunResult rendered =
      render::run(request(render::ProgramName::linecanvas, kPictures, "space@0"));
  Pixels pixels{};
  std::uint32_t random = *rendered.seed_state;
  paint_same_lines(pixels, random, kPictures);
  if (!std::equal(pixels.begin(), pixels.end(), rendered.screen.begin())) {
    bench.SkipWithError("the loop's pixels differ from the render's");
    return;
  }
  for (auto _ : bench) {
    random = *rendered.seed_state;
    paint_same_lines(pixels, random, kPictures);
    benchmark::DoNotOptimize(pixels.data());
  }
  bench.SetItemsProcessed(bench.iterations() * kPictures);
}
BENCHMARK(BM_SetSameLinePixels)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Keeps each benchmark's items per second (the median when repeated) as the console shows them.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.counters.count("items_per_second") == 0) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = run.run_name.function_name;
      if (median || medians_.count(name) == 0) rates_[name] = run.counters.at("items_per_second");
      if (median) medians_.insert(name);
    }
  }

  void print_ratio(const char* what, const char* render, const char* loop) const {
    const auto r = rates_.find(render), l = rates_.find(loop);
    if (r == rates_.end() || l == rates_.end()) return;
    std::printf("%s: %.2fx the speed of its minimal loop\n", what, r->second / l->second);
  }

 private:
  std::map<std::string, double> rates_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("canvas-render tonecanvas", "BM_RenderTonecanvasSoundOff", "BM_FillSameRectangles");
  reporter.print_ratio("canvas-render linecanvas", "BM_RenderLinecanvas", "BM_SetSameLinePixels");
  benchmark::Shutdown();
  return 0;
}
