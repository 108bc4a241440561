// SPDX-License-Identifier: GPL-2.0-or-later
// A platform of the tests' own over the virtual backend: F12 at given moments.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "virtual_platform/forwarding_platform.h"

namespace test_support {

// Calls `press` at each of the moments `at_ns` of the virtual time, in the program's waits, as a person
// pressing a key the program never sees (F12) would.
class PressingPlatform final : public virtual_platform::ForwardingPlatform {
 public:
  PressingPlatform(virtual_platform::VirtualPlatform& inner, std::function<void()> press,
                   std::deque<std::int64_t> at_ns)
      : ForwardingPlatform(inner), press_(std::move(press)), at_ns_(std::move(at_ns)) {}
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override {
    for (;;) {
      const std::int64_t next = at_ns_.empty() ? services::kNoDeadline : at_ns_.front();
      inner_.wait(ready, std::min(deadline_ns, next));
      if (inner_.now_ns() >= next) {
        at_ns_.pop_front();
        press_();
      }
      if (ready() || inner_.now_ns() >= deadline_ns) return;
    }
  }

 private:
  std::function<void()> press_;
  std::deque<std::int64_t> at_ns_;
};

}  // namespace test_support
