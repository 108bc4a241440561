// SPDX-License-Identifier: GPL-2.0-or-later
// Turns fuzz input into what a user does at the keyboard while a program runs on the virtual backend: keys
// typed at once or later in virtual time, floods of one key, Ctrl+Break, modifier keys alone, the window
// closed, and how many program steps run in between.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "fuzz_machine.h"
#include "services/program_driver.h"
#include "services/run.h"

namespace fuzz {

using services::KeyEvent;
using virtual_platform::Event;
namespace scan = services::scan_code;

// The keys the programs act on and their neighbours (the arrows also as the extended keys' 224 prefix, and
// letters, digits and signs by their set-1 codes); other keys come from raw bytes.
inline constexpr KeyEvent kKeys[] = {
    {' ', scan::kSpace},
    {27, scan::kEscape},
    {13, scan::kEnter},
    {'.', 52},
    {'0', 11},
    {'+', 13},
    {'-', 12},
    {'a', 30},
    {'=', 13},
    {0, scan::kUp},
    {0, scan::kDown},
    {0, scan::kLeft},
    {0, scan::kRight},
    {224, scan::kUp},
    {224, scan::kDown},
    {224, scan::kLeft},
    {224, scan::kRight},
    {0, scan::kF1},
    {0, scan::kHome},
    {0, scan::kDelete},
    {'H', 35},
    {'\t', 15},
    {'\n', scan::kEnter},
    {0, 0},
};

class KeyScript {
 public:
  enum class Action { keys, run };

  KeyScript(FuzzedDataProvider& in, FuzzMachine& fm) : in_(in), fm_(fm) {
    // A wait that nothing else can end (the help screen's, a wait for a key) gets the next key of the
    // script, a few times per run; after that the run stalls and ends.
    fm_.platform.on_idle = [this] {
      if (idle_keys_left_-- > 0)
        fm_.platform.report(Event::typed(in_.remaining_bytes() > 0 ? key() : KeyEvent{'a', 30}));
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
        fm_.platform.report(Event::typed(key()));
        return 0;
      case 2: {  // a flood of one key
        const KeyEvent k = key();
        for (int n = in_.ConsumeIntegralInRange(2, 200); n > 0; --n) fm_.platform.report(Event::typed(k));
        return 0;
      }
      case 3:
        fm_.platform.report(Event::ctrl_break());
        return 0;
      case 4:
        fm_.platform.report(Event::modifier());
        return 0;
      case 5: {  // a key that arrives during a later wait
        const std::int64_t delay_ns = in_.ConsumeIntegralInRange<std::int64_t>(0, 3'000'000'000);
        fm_.platform.report_at(fm_.platform.now_ns() + delay_ns, Event::typed(key()));
        return 0;
      }
      case 6:
        if (in_.ConsumeIntegralInRange(0, 7) == 0) {
          fm_.platform.report(Event::quit());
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

// One input's run of a program through its driver (services/program_driver.h): a fresh machine keeping its
// tones, the program's record, the help screen, then steps as the script says, up to `most_steps`. `step`
// runs one step through the driver with the target's checks; `end` types the key (or closes the window)
// that must end the very next step. How it ends is checked: the program's own end must leave the display
// given back after every queued tone (`ended` adds the target's checks), a stall (a wait that no key is
// left for) just ends the input, and a run-time error is a fault, as the programs never pass an argument
// a service refuses.
struct ProgramFuzz {
  FuzzMachine fm;
  std::vector<services::ToneRecord> tones;

  template <class Started, class Step, class End, class Ended>
  void run(const services::ProgramDriver& driver, FuzzedDataProvider& in, int most_steps, Started started,
           Step step, End end, Ended ended) {
    fm.machine.sound.tone_log = &tones;
    KeyScript script(in, fm);
    const auto record = driver.begin_run();
    try {
      driver.show_help_screen();
      started();
      int steps = 0;
      while (steps < most_steps && in.remaining_bytes() > 0)
        for (int n = script.next(); n > 0 && steps < most_steps; --n, ++steps) step();
      end(script.quit_requested());
      step();
      fail("the program went on after its end key or a closed window");
    } catch (const services::ProgramEnd&) {
      ended();
      check_ended(fm, tones);
    } catch (const virtual_platform::Stalled&) {
    } catch (const services::RunTimeError& e) {
      fail(e.what());
    }
  }
};

}  // namespace fuzz
