// SPDX-License-Identifier: GPL-2.0-or-later
// One whole linecanvas picture per iteration on the virtual backend: the clearing, the frame and 1000 lines,
// 6000 draws, at the starting line size and at a few others: the painting alone, without the pause and the
// key that follow it in the driver's step.
#include <benchmark/benchmark.h>

#include "linecanvas/linecanvas.h"
#include "services/machine.h"
#include "test_support/virtual_machine.h"

using namespace services;

namespace {

// A machine on the virtual backend with the picture settings that start-up leaves.
struct PictureMachine {
  test_support::VirtualMachine vm;
  const std::shared_ptr<void> run = linecanvas::driver().begin_run();

  explicit PictureMachine(Real line_size) {
    set_graphics_screen(kGraphicsMode);
    set_text_colour(11);
    linecanvas::set_starting_settings(linecanvas::state());
    linecanvas::state().line_size = line_size;
    seed_random(1);
  }
};

// The argument is the line size in thousandths: 50 is the starting 0.05.
void BM_PaintPicture(benchmark::State& bench) {
  PictureMachine m(static_cast<Real>(bench.range(0)) / 1000);
  for (auto _ : bench) {
    linecanvas::paint_picture();
    benchmark::DoNotOptimize(m.vm.machine.frame.pixels.data());
  }
  bench.SetItemsProcessed(bench.iterations() * 1000);  // lines
}
BENCHMARK(BM_PaintPicture)->Arg(0)->Arg(50)->Arg(400)->Arg(3200)->Unit(benchmark::kMicrosecond);

}  // namespace
