// canvas-render's speed beside its limit: the whole render of tonecanvas with its sound switched off, and of
// linecanvas, each next to a minimal loop that makes the same draws and only fills the same rectangles or
// sets the same pixels in a 640x480 array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/render.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kToneSteps = 2000;
constexpr int kPictures = 10;

using Pixels = std::array<std::uint8_t, kWidth * kHeight>;

render::RunRequest request(render::ProgramName program, int steps, const char* keys) {
  render::RunRequest r;
  r.program = program;
  r.ticks = 786520;
  r.steps = steps;
  r.keys = render::parse_key_list(keys);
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

// The same pictures: a cleared array, the frame, and each line's six draws and its span of pixels.
void BM_SetSameLinePixels(benchmark::State& bench) {
  const std::uint32_t seed = *render::run(request(render::ProgramName::linecanvas, 1, "space@0")).seed_state;
  const float size = 0.05f;
  Pixels pixels{};
  for (auto _ : bench) {
    std::uint32_t random = seed;
    for (int picture = 0; picture < kPictures; ++picture) {
      pixels.fill(0);
      fill(pixels, 1, 1, 639, 1, 11);
      fill(pixels, 639, 1, 639, 479, 11);
      fill(pixels, 1, 479, 639, 479, 11);
      fill(pixels, 1, 1, 1, 479, 11);
      for (int n = 1; n <= 1000; ++n) {
        const double r1 = draw(random);
        const float cx = static_cast<float>(size * r1 + draw(random) * (1 - double{size}));
        const double r3 = draw(random);
        const float cy = static_cast<float>(size * r3 + draw(random) * (1 - double{size}));
        const float half = static_cast<float>((1 - std::sqrt(draw(random))) * size);
        const auto colour = static_cast<std::uint8_t>(1 + n % 15);
        if (draw(random) < 0.5) {
          const long x = std::lrint(1 + cx * 639.0);
          const long y1 = std::lrint(1 + (cy - half) * 479.0), y2 = std::lrint(1 + (cy + half) * 479.0);
          if (x >= 0 && x < kWidth)
            for (long y = std::max(0L, y1); y <= std::min(479L, y2); ++y) pixels[y * kWidth + x] = colour;
        } else {
          const long y = std::lrint(1 + cy * 479.0);
          if (y >= 0 && y < kHeight)
            fill(pixels, std::lrint(1 + (cx - half) * 639.0), y, std::lrint(1 + (cx + half) * 639.0), y,
                 colour);
        }
      }
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  bench.SetItemsProcessed(bench.iterations() * kPictures);
}
BENCHMARK(BM_SetSameLinePixels)->Unit(benchmark::kMillisecond);

}  // namespace
