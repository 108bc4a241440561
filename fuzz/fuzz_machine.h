// SPDX-License-Identifier: GPL-2.0-or-later
// What every fuzz target shares: a fresh machine on the virtual backend per input, and a way to stop with a
// message when a check fails (libFuzzer then keeps the input that caused it). The program targets' runs
// under a key script are key_script.h.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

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

// A message for a person, as a reader of what someone hands us gives it: one short line of printable ASCII.
inline void check_message(std::string_view message) {
  check(!message.empty() && message.size() <= 200, "a message that is empty or longer than 200 characters");
  for (const char c : message)
    check(c >= 0x20 && c <= 0x7e, "a message with a character that is not printable ASCII");
}

inline void check_colours(const services::Framebuffer& frame) {
  check(test_support::only_palette_colours(frame.pixels), "a pixel holds a colour outside 0..15");
}

}  // namespace fuzz
