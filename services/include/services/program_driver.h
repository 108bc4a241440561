// SPDX-License-Identifier: GPL-2.0-or-later
// A program run in pieces. Each program library exports one driver (tonecanvas::driver(),
// linecanvas::driver()): canvas-render, the web page's replays, the tests, the fuzz targets and the
// benchmarks run the help screen and then one step or picture at a time through it, where a live run calls
// run() and never comes back. Also the end both programs' help screens share.
// Depends on the program key list (program_keys.h) and arithmetic.h (Real).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/arithmetic.h"
#include "services/program_keys.h"

namespace services {

// One field of a program's state record, under its name: a Real, or a key string.
struct StateField {
  std::string_view name;
  std::variant<Real, std::string> value;
};

struct ProgramDriver {
  std::string_view name;  // "tonecanvas", "linecanvas"
  // The keys the program acts on once it runs, in the order it tests them.
  std::span<const ProgramKey> keys;
  // A fresh state record for one run, at its values before the program starts; the calling thread's while
  // the returned handle is held.
  std::shared_ptr<void> (*begin_run)();
  // Start-up: the help screen, the opening note, the key that ends it, the seeding and the starting
  // settings.
  void (*show_help_screen)();
  // One composition step or picture, begun as the program's own loop begins it (begin_step). `at_keys`, if
  // set, runs at the point where a person's keys for this step are typed: tonecanvas, before the step (its
  // one poll comes after the rectangle and its tone); linecanvas, once the picture is painted and before
  // the pause, which such keys therefore do not shorten.
  void (*step)(const std::function<void()>& at_keys);
  // Every field of the state record, in the record's order.
  std::vector<StateField> (*state)();
  // The whole program as one run: its own record, the help screen, then step after step. Never returns;
  // the program ends by throwing ProgramEnd (machine.h).
  void (*run)();
};

// The end of both programs' help screens: the opening note, a wait for any key, that key taken out whole
// into `last_key` and thrown away (it never acts as a command), then `text_colour` for what follows, a
// black screen, and the generator seeded from the clock.
void end_help_screen(std::string& last_key, int text_colour);

}  // namespace services
