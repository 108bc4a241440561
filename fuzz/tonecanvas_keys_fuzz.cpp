// SPDX-License-Identifier: GPL-2.0-or-later
// tonecanvas driven by any key script on the virtual backend, step by step. After every step the settings
// keep their invariants (lowest frequency 80 times a power of two up to 2560, highest at least lowest + 50
// and below 5500, switches 0 or 1, whole colours 0..15), every tone lies in the programs' range, and a step
// that ran the sweep leaves the screen black. The program's own end, Ctrl+Break and a closed window all
// give the display back after the queued tones have played.
#include <cmath>
#include <vector>

#include "key_script.h"
#include "services/keyboard.h"
#include "services/sound.h"
#include "tonecanvas/tonecanvas.h"

using namespace services;

namespace {

constexpr int kMostSteps = 400;
// Tones of 80 to 7259 Hz, the range the settings allow, as divisors of the tone clock.
constexpr std::uint16_t kLowestDivisor = 1193182 / 7259;
constexpr std::uint16_t kHighestDivisor = 1193182 / 80;

bool is_switch(Real v) {
  return v == 0 || v == 1;
}

void check_settings() {
  const Real low = tonecanvas::canvas().lowest_frequency;
  fuzz::check(low == 80 || low == 160 || low == 320 || low == 640 || low == 1280 || low == 2560,
              "lowest_frequency is not 80, 160, 320, 640, 1280 or 2560");
  fuzz::check(tonecanvas::canvas().highest_frequency >= low + 50,
              "highest_frequency is below lowest_frequency + 50");
  fuzz::check(tonecanvas::canvas().highest_frequency < Real{5000} * Real{1.1f},
              "highest_frequency is above its ceiling");
  fuzz::check(is_switch(tonecanvas::canvas().sound_on) && is_switch(tonecanvas::canvas().interval_on),
              "a switch is neither 0 nor 1");
  const Real colour = tonecanvas::canvas().paint_colour;
  fuzz::check(colour >= 0 && colour <= 15 && colour == std::floor(colour),
              "paint_colour is not a whole 0..15");
}

void check_new_tones(const std::vector<ToneRecord>& tones, std::size_t& checked) {
  for (; checked < tones.size(); ++checked) {
    const ToneEntry& e = tones[checked].entry;
    fuzz::check(e.divisor >= kLowestDivisor && e.divisor <= kHighestDivisor, "a tone outside 80..7259 Hz");
    fuzz::check(e.sound_units >= 1, "a tone of no length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::ProgramFuzz program;
  std::size_t tones_checked = 0;
  const ProgramDriver& driver = tonecanvas::driver();

  auto step = [&] {
    driver.step({});
    check_settings();
    check_new_tones(program.tones, tones_checked);
    if (tonecanvas::canvas().last_key == "0")
      fuzz::check(test_support::rows_blank(program.fm.machine.frame.pixels),
                  "the screen is not black after a sweep");
  };
  // The end: SPACE when nothing else waits, else the window closed. Either ends the next step.
  auto end = [&](bool quit_requested) {
    if (program.fm.machine.keyboard.waiting() == 0 && !quit_requested)
      program.fm.platform.report(virtual_platform::Event::typed(' '));
    else
      program.fm.platform.report(virtual_platform::Event::quit());
  };
  program.run(driver, in, kMostSteps, check_settings, step, end,
              [&] { check_new_tones(program.tones, tones_checked); });
  return 0;
}
