// What every fuzz target shares: a fresh machine on the virtual backend per input, and a way to stop with a
// message when a check fails (libFuzzer then keeps the input that caused it).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "virtual_platform/virtual_platform.h"
#include "services/machine.h"

namespace fuzz {

// The services act on this machine while it exists.
struct FuzzMachine {
  virtual_platform::VirtualPlatform platform;
  services::Machine machine{platform};
  services::MachineScope scope{machine};
};

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

// Every pixel holds a colour index 0..15.
inline void check_colours(const services::Framebuffer& frame) {
  for (const std::uint8_t p : frame.pixels)
    if (p > 15) fail("a pixel holds a colour outside 0..15");
}

}  // namespace fuzz
