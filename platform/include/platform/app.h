// How a program's main() starts it on the backend it is linked with. The program itself never sees the
// backend: it is a function that shows its help screen and then runs its endless loop.
#pragma once

#include "platform/options.h"

namespace platform {

struct Program {
  const char* name;  // the window title and the name in messages
  void (*run)();
};

// Runs `program` on this backend as `options` ask and returns the process exit status.
int run_program(const Program& program, const Options& options);

}  // namespace platform
