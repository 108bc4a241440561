// Turns fuzz input into what a user does at the keyboard while a program runs on the virtual backend: keys
// typed at once or later in virtual time, floods of one key, Ctrl+Break, modifier keys alone, the window
// closed, and how many program steps run in between.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <iterator>

#include "fuzz_machine.h"
#include "services/run.h"

namespace fuzz {

using services::KeyEvent;

// The keys the programs act on and their neighbours; other keys come from raw bytes.
inline constexpr KeyEvent kKeys[] = {
    {' ', 57}, {27, 1}, {13, 28}, {'.', 52}, {'0', 11}, {'+', 13},  {'-', 12},  {'a', 30},
    {'=', 13}, {0, 72}, {0, 80},  {0, 75},   {0, 77},   {224, 72},  {224, 80},  {224, 75},
    {224, 77}, {0, 59}, {0, 71},  {0, 83},   {'H', 35}, {'\t', 15}, {'\n', 28}, {0, 0},
};

class KeyScript {
 public:
  enum class Action { keys, run };

  KeyScript(FuzzedDataProvider& in, FuzzMachine& fm) : in_(in), fm_(fm) {
    // A wait that nothing else can end (the help screen's, a wait for a key) gets the next key of the
    // script, a few times per run; after that the run stalls and ends.
    fm_.platform.on_idle = [this] {
      if (idle_keys_left_-- > 0) fm_.platform.type_key(in_.remaining_bytes() > 0 ? key() : KeyEvent{'a', 30});
    };
  }

  KeyEvent key() {
    if (in_.ConsumeIntegralInRange(0, 7) == 0) {
      const auto character = in_.ConsumeIntegral<std::uint8_t>();
      return {character, in_.ConsumeIntegral<std::uint8_t>()};
    }
    return kKeys[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)];
  }

  // Does one thing at the keyboard, or returns how many program steps to run next (0 when it typed).
  int next() {
    switch (in_.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
        fm_.platform.type_key(key());
        return 0;
      case 2: {  // a flood of one key
        const KeyEvent k = key();
        for (int n = in_.ConsumeIntegralInRange(2, 200); n > 0; --n) fm_.platform.type_key(k);
        return 0;
      }
      case 3:
        fm_.platform.press_break();
        return 0;
      case 4:
        fm_.platform.press_modifier();
        return 0;
      case 5: {  // a key that arrives during a later wait
        const std::int64_t delay_ns = in_.ConsumeIntegralInRange<std::int64_t>(0, 3'000'000'000);
        fm_.platform.type_key_at(fm_.platform.now_ns() + delay_ns, key());
        return 0;
      }
      case 6:
        if (in_.ConsumeIntegralInRange(0, 7) == 0) {
          fm_.platform.request_quit();
          quit_requested_ = true;
        }
        return 0;
      default:
        return in_.ConsumeIntegralInRange(1, 8);
    }
  }

  bool quit_requested() const { return quit_requested_; }

 private:
  FuzzedDataProvider& in_;
  FuzzMachine& fm_;
  int idle_keys_left_ = 8;
  bool quit_requested_ = false;
};

// After any end, once the run is finished: the display given back and the sound device stopped, every queued
// tone played first.
inline void check_ended(FuzzMachine& fm, const std::vector<services::ToneRecord>& tones) {
  services::finish_run(fm.machine);
  check(!fm.platform.screen_shown(), "the screen is still shown after the program ended");
  check(!fm.platform.sound_started(), "the sound device still runs after the program ended");
  for (const services::ToneRecord& t : tones)
    check(t.start_unit >= 0, "a queued tone was dropped at the end instead of played");
}

}  // namespace fuzz
