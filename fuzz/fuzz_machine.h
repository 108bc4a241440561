// What every fuzz target shares: a fresh machine on the virtual backend per input, and a way to stop with a
// message when a check fails (libFuzzer then keeps the input that caused it).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "test_support/checks.h"
#include "test_support/virtual_machine.h"

namespace fuzz {

using FuzzMachine = test_support::VirtualMachine;

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

inline void check_colours(const services::Framebuffer& frame) {
  check(test_support::only_palette_colours(frame.pixels), "a pixel holds a colour outside 0..15");
}

}  // namespace fuzz
