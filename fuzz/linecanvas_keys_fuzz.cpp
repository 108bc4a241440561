// linecanvas driven by any key script on the virtual backend, picture by picture. After every pass the frame
// settings are unchanged, line_size is never negative or NaN, and a picture has drawn its 1000 lines. ESC,
// Ctrl+Break and a closed window all give the display back.
// The run may start from any line size the keys can reach, however many pictures that would take.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "key_script.h"
#include "linecanvas/linecanvas.h"
#include "services/keyboard.h"
#include "services/sound.h"

using namespace services;

namespace {

constexpr int kMostPictures = 40;

// Line sizes that keys reach only after 140 pictures or more (down to zero, up to infinity): reached here
// by the same doublings and halvings as '+' and '-' make, without painting the pictures between.
void press_plus_or_minus(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 3) != 0) return;
  const int presses = in.ConsumeIntegralInRange(-160, 140);
  Real& size = linecanvas::state().line_size;
  for (int i = 0; i < std::abs(presses); ++i)
    size = linecanvas::to_real((presses > 0 ? 2.0 : 0.5) * double{size});
}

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
  fuzz::FuzzMachine fm;
  std::vector<ToneRecord> tones;
  fm.machine.sound.tone_log = &tones;
  fuzz::KeyScript script(in, fm);
  linecanvas::LineCanvasRun run;

  auto pass = [&] {
    linecanvas::paint_picture();
    fuzz::check(linecanvas::state().line_number == 1001, "a picture did not draw 1000 lines");
    linecanvas::pause_after_picture();
    linecanvas::handle_picture_key();
    check_state();
  };

  try {
    linecanvas::show_help_screen();
    check_state();
    press_plus_or_minus(in);
    int pictures = 0;
    while (pictures < kMostPictures && in.remaining_bytes() > 0)
      for (int n = script.next(); n > 0 && pictures < kMostPictures; --n, ++pictures) pass();

    // The end: ESC after a picture when nothing else waits and the wait mode is off, else the window closed.
    if (fm.machine.keyboard.waiting() == 0 && linecanvas::state().last_key != " " && !script.quit_requested())
      fm.platform.report(virtual_platform::Event::typed({27, scan_code::kEscape}));
    else
      fm.platform.report(virtual_platform::Event::quit());
    pass();
    fuzz::fail("the program went on after ESC or a closed window");
  } catch (const ProgramEnd&) {
    fuzz::check_colours(fm.machine.frame);
    fuzz::check_ended(fm, tones);
  } catch (const virtual_platform::Stalled&) {
  } catch (const RunTimeError& e) {
    fuzz::fail(e.what());  // the program never passes an argument a service refuses
  }
  return 0;
}
