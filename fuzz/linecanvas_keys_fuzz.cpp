// SPDX-License-Identifier: GPL-2.0-or-later
// linecanvas driven by any key script on the virtual backend, picture by picture. After every pass the frame
// settings are unchanged, line_size is never negative or NaN, and a picture has drawn its 1000 lines. ESC,
// Ctrl+Break and a closed window all give the display back.
// The run may start from any line size the keys can reach, however many pictures that would take.
#include <cmath>
#include <cstdlib>

#include "key_script.h"
#include "linecanvas/linecanvas.h"
#include "services/keyboard.h"
#include "services/sound.h"

using namespace services;

namespace {

constexpr int kMostPictures = 40;

void check_state() {
  fuzz::check(linecanvas::state().frame_left == 1 && linecanvas::state().frame_top == 1 &&
                  linecanvas::state().frame_width == 639 && linecanvas::state().frame_height == 479,
              "the frame settings changed");
  fuzz::check(!std::isnan(linecanvas::state().line_size) && linecanvas::state().line_size >= 0,
              "line_size is negative or NaN");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::ProgramFuzz program;
  const ProgramDriver& driver = linecanvas::driver();

  // Line sizes that keys reach only after 140 pictures or more (down to zero, up to infinity): reached here
  // by the same doublings and halvings as '+' and '-' make, without painting the pictures between.
  auto started = [&] {
    check_state();
    if (in.ConsumeIntegralInRange(0, 3) != 0) return;
    const int presses = in.ConsumeIntegralInRange(-160, 140);
    Real& line_size = linecanvas::state().line_size;
    for (int i = 0; i < std::abs(presses); ++i)
      line_size = linecanvas::to_real((presses > 0 ? 2.0 : 0.5) * double{line_size});
  };
  auto pass = [&] {
    driver.step(
        [] { fuzz::check(linecanvas::state().line_number == 1001, "a picture did not draw 1000 lines"); });
    check_state();
  };
  // The end: ESC after a picture when nothing else waits and the wait mode is off, else the window closed.
  auto end = [&](bool quit_requested) {
    if (program.fm.machine.keyboard.waiting() == 0 && linecanvas::state().last_key != " " && !quit_requested)
      program.fm.platform.report(virtual_platform::Event::typed({27, scan_code::kEscape}));
    else
      program.fm.platform.report(virtual_platform::Event::quit());
  };
  program.run(driver, in, kMostPictures, started, pass, end,
              [&] { fuzz::check_colours(program.fm.machine.frame); });
  return 0;
}
