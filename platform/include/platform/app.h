// SPDX-License-Identifier: GPL-2.0-or-later
// How a program's main() starts it on the backend it is linked with. The program itself never sees the
// backend: it is a function that shows its help screen and then runs its endless loop.
// Apart from the seam (services/platform.h) on purpose: the seam is what the machine needs of any backend;
// this is what a main() needs of a front (options, a window or a page, the program's thread), so a backend
// that runs no main() (the virtual one) has none.
#pragma once

#include <cstdint>
#include <span>

#include "services/program_keys.h"
#include "session/options.h"
#include "session/programs.h"

namespace platform {

struct Program {
  const char* name;  // the window title and the name in messages
  void (*run)();
  // The keys the program acts on (its published list): a front keeps them from acting on anything else.
  std::span<const services::ProgramKey> keys = {};
  // Its catalog entry, for carrying a session on (--continue); none: it cannot be.
  const session::ProgramInfo* info = nullptr;
  // The window icon, square, 0xAARRGGBB row by row; none: the desktop's default.
  const std::uint32_t* icon_argb = nullptr;
  int icon_size = 0;
};

// Runs `program` on this backend as `options` ask and returns the process exit status.
int run_program(const Program& program, const session::Options& options);

}  // namespace platform
