// SPDX-License-Identifier: GPL-2.0-or-later
// A program run from start to end: runs the program on a machine, and finishes the run once the program has
// ended. Depends on the machine (machine.h) and the sound services (sound.h), above which it stands.
#pragma once

#include "services/machine.h"

namespace services {

// The orderly end of a run: lets the queued tones play out, then gives the display back. Waits no longer
// for a quit request. Safe to call more than once.
void finish_run(Machine& m);

// Runs `program` (the help screen, then the endless loop) on `m` and turns the way it ended into an exit
// status: 0 after the program ended, non-zero with a message on standard error after a run-time error.
int run_program_on(Machine& m, const char* name, void (*program)());

}  // namespace services
