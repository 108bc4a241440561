// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing speed of the screen services on the virtual backend's framebuffer, and tonecanvas composition steps
// with the sound off beside the floor they stand on: memset of the same rectangles into a plain buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "services/machine.h"
#include "test_support/virtual_machine.h"
#include "tonecanvas/tonecanvas.h"

using namespace services;

namespace {

// A machine on the virtual backend with its graphics screen open.
struct OpenScreen {
  test_support::VirtualMachine vm;
  bool opened = (set_graphics_screen(kGraphicsMode), true);
};

struct Rectangle {
  Point corner1, corner2;
  int colour;
};

// The rectangles of tonecanvas steps: seven draws per step, placed and sized as the composition step does.
std::vector<Rectangle> composition_rectangles(int count) {
  std::vector<Rectangle> out;
  seed_random(1);
  for (int i = 0; i < count; ++i) {
    random_fraction();
    random_fraction();
    const auto fx = static_cast<Real>(random_fraction());
    const auto fy = static_cast<Real>(random_fraction());
    const auto fw = static_cast<Real>(random_fraction());
    const auto fh = static_cast<Real>(random_fraction());
    const auto x = static_cast<Real>(double{fx} * 640);
    const auto y = static_cast<Real>(double{fy} * 480);
    const auto w = static_cast<Real>((640.0 - x) * fw);
    const auto h = static_cast<Real>((480.0 - y) * fh);
    const auto colour = static_cast<int>(to_integer_part(random_fraction() * 16));
    out.push_back({{x, y}, {static_cast<Real>(x + w), static_cast<Real>(y + h)}, colour});
  }
  return out;
}

void BM_FilledBoxes(benchmark::State& state) {
  OpenScreen screen;
  const auto boxes = composition_rectangles(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    const Rectangle& r = boxes[i++ % boxes.size()];
    draw_box(r.corner1, r.corner2, r.colour, BoxStyle::filled);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilledBoxes);

void BM_OutlineBoxes(benchmark::State& state) {
  OpenScreen screen;
  const auto boxes = composition_rectangles(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    const Rectangle& r = boxes[i++ % boxes.size()];
    draw_box(r.corner1, r.corner2, r.colour, BoxStyle::outline);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutlineBoxes);

// One linecanvas picture at the starting line size: 1000 short horizontal and vertical lines.
void BM_LinePicture(benchmark::State& state) {
  OpenScreen screen;
  struct Line {
    Point from, to;
    int colour;
  };
  std::vector<Line> lines;
  seed_random(2);
  const double size = 0.05;
  for (int n = 1; n <= 1000; ++n) {
    const double cx = size * random_fraction() + random_fraction() * 100 * (1 - size) / 100;
    const double cy = size * random_fraction() + random_fraction() * 100 * (1 - size) / 100;
    const double half = (1 - std::sqrt(random_fraction())) * size;
    const int colour = 1 + n % 15;
    if (random_fraction() < 0.5)
      lines.push_back({{1 + cx * 639, 1 + (cy - half) * 479}, {1 + cx * 639, 1 + (cy + half) * 479}, colour});
    else
      lines.push_back({{1 + (cx - half) * 639, 1 + cy * 479}, {1 + (cx + half) * 639, 1 + cy * 479}, colour});
  }
  for (auto _ : state) {
    for (const Line& l : lines) draw_line(l.from, l.to, l.colour);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LinePicture)->Unit(benchmark::kMicrosecond);

// Long lines in every direction, a third of them reaching off the screen and clipped.
void BM_DiagonalLines(benchmark::State& state) {
  OpenScreen screen;
  std::vector<std::array<Point, 2>> lines;
  seed_random(3);
  for (int n = 0; n < 1024; ++n) {
    auto coordinate = [](double extent) { return random_fraction() * extent * 1.5 - extent * 0.25; };
    lines.push_back({Point{coordinate(640), coordinate(480)}, Point{coordinate(640), coordinate(480)}});
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& l = lines[i++ % lines.size()];
    draw_line(l[0], l[1], 9);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiagonalLines);

void BM_ClearScreen(benchmark::State& state) {
  OpenScreen screen;
  for (auto _ : state) clear_screen();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClearScreen);

void BM_PrintText(benchmark::State& state) {
  OpenScreen screen;
  for (auto _ : state) print_text("The quick brown fox jumps over the lazy dog. ");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintText);

// Whole tonecanvas steps with the sound off: seven draws, the box, the key poll, no pacing delay.
void BM_CompositionSteps(benchmark::State& state) {
  OpenScreen screen;
  const services::ProgramDriver& driver = tonecanvas::driver();
  const auto run = driver.begin_run();
  tonecanvas::set_starting_settings(tonecanvas::canvas());
  tonecanvas::canvas().sound_on = 0;
  seed_random(1);
  for (auto _ : state) driver.step({});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompositionSteps);

// The floor: the same rectangles, rounded and clipped beforehand, memset row by row into a plain buffer.
void BM_MemsetRectangles(benchmark::State& state) {
  struct Span {
    int x0, y0, x1, y1;
    std::uint8_t colour;
  };
  std::vector<Span> spans;
  {
    OpenScreen screen;  // the generator lives in the machine
    for (const Rectangle& r : composition_rectangles(4096)) {
      auto pixel = [](double v, int last) {
        return std::clamp(static_cast<int>(std::nearbyint(v)), 0, last);
      };
      const int x0 = pixel(std::min(r.corner1.x, r.corner2.x), 639),
                x1 = pixel(std::max(r.corner1.x, r.corner2.x), 639);
      const int y0 = pixel(std::min(r.corner1.y, r.corner2.y), 479),
                y1 = pixel(std::max(r.corner1.y, r.corner2.y), 479);
      spans.push_back({x0, y0, x1, y1, static_cast<std::uint8_t>(r.colour)});
    }
  }
  static std::array<std::uint8_t, 640 * 480> buffer;
  std::size_t i = 0;
  for (auto _ : state) {
    const Span& s = spans[i++ % spans.size()];
    for (int y = s.y0; y <= s.y1; ++y) std::memset(buffer.data() + y * 640 + s.x0, s.colour, s.x1 - s.x0 + 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemsetRectangles);

}  // namespace
