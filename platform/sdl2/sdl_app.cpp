// Placeholder until the SDL2 backend lands.
#include <cstdio>

#include "platform/app.h"

namespace platform {

int run_program(const Program& program) {
  std::fprintf(stderr, "%s: no window backend yet\n", program.name);
  return 1;
}

}  // namespace platform
