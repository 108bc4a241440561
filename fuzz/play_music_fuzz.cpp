// SPDX-License-Identifier: GPL-2.0-or-later
// play_music with any string, several in a row (the octave and length carry over), mixed with play_tone
// calls with any arguments. Every call returns or stops with run-time error 5; nothing hangs: the virtual
// clock bounds each input's sound, and finish_sound must bring the player to rest. Every queued entry has a
// divisor the player can sound and at least one unit of sound, and plays before finish_sound returns
// (unless a tone of duration 0 dropped it).
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "services/sound.h"

using namespace services;

namespace {

double duration(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:  // what a played tone may last here: up to two ticks
      return in.ConsumeFloatingPointInRange(0.0, 2.0);
    case 1: {
      constexpr double kRefused[] = {-1e-300,
                                     -1.0,
                                     67108864.5,
                                     1e300,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()};
      return kRefused[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kRefused) - 1)];
    }
    case 2:
      return std::numeric_limits<double>::quiet_NaN();
    default:
      return 0.3;
  }
}

void check_entries(const std::vector<ToneRecord>& tones) {
  for (const ToneRecord& t : tones) {
    fuzz::check(t.entry.divisor != 0, "a queued entry with divisor 0");
    fuzz::check(t.entry.sound_units >= 1, "a queued entry with no sound");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FuzzMachine fm;
  std::vector<ToneRecord> tones;
  fm.machine.sound.tone_log = &tones;
  std::size_t dropped = 0;

  for (int call = 0; call < 8 && in.remaining_bytes() > 0; ++call) {
    try {
      if (in.ConsumeIntegralInRange(0, 3) != 0) {
        play_music(in.ConsumeRandomLengthString(64));
      } else {
        const int frequency =
            in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 8000) : in.ConsumeIntegral<int>();
        const double d = duration(in);
        const bool refused =
            !(std::isnan(d) || (d >= 0 && d <= 67108864)) || (d > 0 && (frequency < 37 || frequency > 32767));
        play_tone(frequency, d);
        fuzz::check(!refused, "play_tone took an argument out of range");
        if (d == 0) dropped = tones.size();  // the player stops; what was queued is dropped
      }
    } catch (const RunTimeError& e) {
      fuzz::check(e.number() == 5, "a run-time error other than 5");
    }
    check_entries(tones);
  }
  finish_sound();
  for (std::size_t i = dropped; i < tones.size(); ++i)
    fuzz::check(tones[i].start_unit >= 0, "finish_sound left a tone unplayed");
  return 0;
}
