// SPDX-License-Identifier: GPL-2.0-or-later
// The last picture worked out alone (DeferredPaint) against every step painted: either program run through
// canvas-render's core both ways with any clock and keys (sweeps, sound on and off, the ends), or any
// sequence of fills and settles against the same fills painted at once. The pixels, the help screen, the
// state and the stop must agree.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz_machine.h"
#include "render/render.h"
#include "services/deferred_paint.h"

namespace {

using services::InputEvent;
namespace scan = services::scan_code;

constexpr int kMostToneSteps = 3000;
constexpr int kMostPictures = 8;
constexpr int kMostFills = 3000;

// The keys the two programs act on, a key neither does, and the ends.
constexpr InputEvent kKeys[] = {
    InputEvent::typed({' ', scan::kSpace}),
    InputEvent::typed({13, scan::kEnter}),
    InputEvent::typed({27, scan::kEscape}),
    InputEvent::typed({'.', scan::kPeriod}),
    InputEvent::typed({'0', scan::kDigit0}),
    InputEvent::typed({'+', 13}),
    InputEvent::typed({'-', 12}),
    InputEvent::typed({0, scan::kUp}),
    InputEvent::typed({0, scan::kDown}),
    InputEvent::typed({0, scan::kLeft}),
    InputEvent::typed({0, scan::kRight}),
    InputEvent::typed({'a', 30}),
    InputEvent::ctrl_break(),
    InputEvent::modifier(),
};

void compare_runs(FuzzedDataProvider& in) {
  render::RunRequest request;
  const bool tonecanvas = in.ConsumeBool();
  request.program = tonecanvas ? render::ProgramName::tonecanvas : render::ProgramName::linecanvas;
  request.ticks = in.ConsumeIntegralInRange<std::int64_t>(0, 1573040);
  request.steps = in.ConsumeIntegralInRange(1, tonecanvas ? kMostToneSteps : kMostPictures);
  // A key at the help screen starts the run; then keys at any step.
  request.keys.push_back({kKeys[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)], 0});
  while (in.remaining_bytes() > 0)
    request.keys.push_back({kKeys[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)],
                            in.ConsumeIntegralInRange(0, request.steps)});
  try {
    request.paint_only_last = false;
    const render::RunResult painted = render::run(request);
    request.paint_only_last = true;
    const render::RunResult deferred = render::run(request);
    fuzz::check(deferred.screen == painted.screen, "the last picture differs from every step painted");
    fuzz::check(deferred.help_screen == painted.help_screen, "the help screen differs");
    fuzz::check(deferred.state == painted.state && deferred.stop == painted.stop, "the run differs");
  } catch (const services::RunTimeError&) {
    // Neither program stops with one; the comparison has nothing to say if it did.
  }
}

void compare_fills(FuzzedDataProvider& in) {
  services::Framebuffer deferred_frame;
  services::Framebuffer painted_frame;
  services::DeferredPaint deferred(deferred_frame);
  constexpr int kLastX = services::kScreenWidth - 1;
  constexpr int kLastY = services::kScreenHeight - 1;
  for (int i = 0; i < kMostFills && in.remaining_bytes() > 0; ++i) {
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
      deferred.settle();
      fuzz::check(deferred_frame.pixels == painted_frame.pixels, "settled fills differ from painted ones");
      continue;
    }
    const int x_low = in.ConsumeIntegralInRange(0, kLastX);
    const int x_high = in.ConsumeIntegralInRange(x_low, kLastX);
    const int y_low = in.ConsumeIntegralInRange(0, kLastY);
    const int y_high = in.ConsumeIntegralInRange(y_low, kLastY);
    const auto colour = in.ConsumeIntegralInRange<std::uint8_t>(0, 15);
    deferred.fill(x_low, x_high, y_low, y_high, colour);
    for (int y = y_low; y <= y_high; ++y)
      std::memset(painted_frame.pixels.data() + y * services::kScreenWidth + x_low, colour,
                  static_cast<std::size_t>(x_high - x_low + 1));
  }
  deferred.settle();
  fuzz::check(deferred_frame.pixels == painted_frame.pixels, "settled fills differ from painted ones");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    compare_runs(in);
  else
    compare_fills(in);
  return 0;
}
