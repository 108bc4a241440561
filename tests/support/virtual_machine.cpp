// SPDX-License-Identifier: GPL-2.0-or-later
#include "test_support/virtual_machine.h"

namespace test_support {

VirtualMachine::VirtualMachine(std::int64_t start_ns_since_midnight) : platform(start_ns_since_midnight) {}

// Both corners are inclusive, so the default one-argument call covers every pixel of the screen; a
// rectangle with x0 > x1 or y0 > y1 counts nothing.
int VirtualMachine::count(int colour, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += pixel(x, y) == colour;
  return n;
}

}  // namespace test_support
