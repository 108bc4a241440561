// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/run.h"

#include <cstdio>

#include "services/sound.h"

namespace services {

void finish_run(Machine& m) {
  MachineScope scope(m);
  m.begin_ending();
  finish_sound();
  m.platform.hide_screen();
}

int run_program_on(Machine& m, const char* name, void (*program)()) {
  MachineScope scope(m);
  try {
    program();
  } catch (const ProgramEnd&) {
    finish_run(m);
    return 0;
  } catch (const RunTimeError& error) {
    m.platform.stop_sound();
    m.platform.hide_screen();
    std::fprintf(stderr, "%s: run-time error %d: %s\n", name, error.number(), error.what());
    return 1;
  }
  // The programs never return; a program that does has simply ended.
  finish_run(m);
  return 0;
}

}  // namespace services
