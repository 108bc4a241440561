// SPDX-License-Identifier: GPL-2.0-or-later
// A machine on the virtual backend for one test: the services act on it for the fixture's lifetime.
#pragma once

#include <cstdint>
#include <string>

#include "services/machine.h"
#include "virtual_platform/virtual_platform.h"

namespace test_support {

class VirtualMachine {
 public:
  explicit VirtualMachine(std::int64_t start_ns_since_midnight = 0);

  virtual_platform::VirtualPlatform platform;
  services::Machine machine{platform};

  // The colour index of pixel (x, y).
  int pixel(int x, int y) const { return machine.frame.pixels[y * services::kScreenWidth + x]; }
  // Number of pixels of `colour` in the rectangle [x0, x1] x [y0, y1].
  int count(int colour, int x0, int y0, int x1, int y1) const;
  int count(int colour) const {
    return count(colour, 0, 0, services::kScreenWidth - 1, services::kScreenHeight - 1);
  }

 private:
  services::MachineScope scope_{machine};
};

}  // namespace test_support
