// SPDX-License-Identifier: GPL-2.0-or-later
// The sound-property keys, read one per step, and the pacing delay.
#include <cmath>
#include <string>

#include "services/keyboard.h"
#include "services/machine.h"
#include "services/screen.h"
#include "tonecanvas/tonecanvas.h"

namespace tonecanvas {

using namespace services;

namespace {
// The key strings poll_key gives for the program's keys.
const std::string kFullStop = key_string(program_key(kKeys, "."));
const std::string kUpArrow = key_string(program_key(kKeys, "up"));
const std::string kDownArrow = key_string(program_key(kKeys, "down"));
const std::string kRightArrow = key_string(program_key(kKeys, "right"));
const std::string kLeftArrow = key_string(program_key(kKeys, "left"));
const std::string kEnter = key_string(program_key(kKeys, "enter"));
const std::string kZero = key_string(program_key(kKeys, "0"));
const std::string kSpace = key_string(program_key(kKeys, "space"));

constexpr Real kOn = 1;
constexpr Real kHighestCeiling = 5000;
constexpr Real kHighestStep = 1.1f;
constexpr Real kFrequencyGap = 50;
constexpr Real kDouble = 2;
constexpr Real kLowestFloor = 80;
constexpr Real kHalf = 0.5f;
constexpr Real kDelaySeconds = 0.15f;
constexpr double kSecondsPerDay = 86400;

Real toggled(Real flag) {
  return static_cast<Real>(std::fabs(double{kOn} - flag));
}
}  // namespace

bool handle_key() {
  CanvasState& s = canvas();
  s.last_key = poll_key();

  if (s.last_key == kFullStop) s.sound_on = toggled(s.sound_on);
  if (s.last_key == kUpArrow && s.highest_frequency < kHighestCeiling)
    s.highest_frequency = static_cast<Real>(double{s.highest_frequency} * kHighestStep);
  if (s.last_key == kDownArrow &&
      double{s.highest_frequency} / kHighestStep > double{s.lowest_frequency} + kFrequencyGap)
    s.highest_frequency = static_cast<Real>(double{s.highest_frequency} / kHighestStep);
  if (s.last_key == kRightArrow &&
      double{s.lowest_frequency} * kDouble < double{s.highest_frequency} - kFrequencyGap)
    s.lowest_frequency = static_cast<Real>(double{s.lowest_frequency} * kDouble);
  if (s.last_key == kLeftArrow && s.lowest_frequency > kLowestFloor)
    s.lowest_frequency = static_cast<Real>(double{s.lowest_frequency} * kHalf);
  if (s.last_key == kEnter) s.interval_on = toggled(s.interval_on);
  if (s.last_key == kZero) {
    centre_sweep();
    return true;
  }
  if (s.last_key == kSpace) end_program();
  return false;
}

// Ends at the first clock reading 0.15 s or more after the start. The clock only changes at tick
// boundaries, so instead of reading it again and again the delay works out which tick ends it and sleeps
// until then (looking again should the time of day be set meanwhile).
// Across midnight the readings start again from 0; a difference below minus half a day is taken as such
// a wrap and has a day added, so the delay lasts as long as any other. Without that, a delay started in the
// day's last 0.15 s would never end: its start, stored in single precision, lies above every later reading.
// (Smaller negative differences come from that rounding too and simply mean "not yet".)
void pacing_delay() {
  CanvasState& s = canvas();
  if (s.interval_on != kOn) return;
  s.interval_start = static_cast<Real>(clock_seconds());
  // Each later reading is the clock's tick times the tick length, exactly what clock_seconds gives.
  const auto over = [&s](std::int64_t tick) {
    double elapsed = static_cast<double>(tick) * kClockTickSeconds - s.interval_start;
    if (elapsed < -kSecondsPerDay / 2) elapsed += kSecondsPerDay;
    return elapsed >= kDelaySeconds;
  };
  // The delay passes three tick boundaries, four across midnight's short tick; a clock set back is looked at
  // again every few ticks.
  constexpr std::int64_t kLongestSleepTicks = 4;
  for (std::int64_t tick = clock_ticks(); !over(tick);) {
    std::int64_t ahead = 1;
    while (ahead < kLongestSleepTicks && !over((tick + ahead) % (kTicksPerDay + 1))) ++ahead;
    tick = wait_for_ticks(tick, ahead);
  }
}

}  // namespace tonecanvas
