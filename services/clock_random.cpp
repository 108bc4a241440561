// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/clock_random.h"

#include "services/machine.h"

#include <algorithm>

namespace services {

namespace {
// The clock shows ticks 0 .. kTicksPerDay; the last one is cut short by midnight.
constexpr std::int64_t kTickValuesPerDay = kTicksPerDay + 1;
const std::function<bool()> kNever = [] { return false; };
}  // namespace

std::int64_t clock_ticks() {
  const std::int64_t ns = machine().platform.ns_since_midnight();
  const Int128 ticks = static_cast<Int128>(ns) * kTickClockHz / (kPeriodsPerTick * kNanosPerSecond);
  return static_cast<std::int64_t>(ticks);
}

std::int64_t tick_start_ns(std::int64_t tick) {
  const Int128 scaled = static_cast<Int128>(tick) * kPeriodsPerTick * kNanosPerSecond;
  return static_cast<std::int64_t>((scaled + kTickClockHz - 1) / kTickClockHz);
}

double clock_seconds() {
  return static_cast<double>(clock_ticks()) * kClockTickSeconds;
}

std::int64_t ticks_between(std::int64_t from, std::int64_t to) {
  return ((to - from) % kTickValuesPerDay + kTickValuesPerDay) % kTickValuesPerDay;
}

std::int64_t wait_for_next_tick(std::int64_t tick) {
  return wait_for_ticks(tick, 1);
}

std::int64_t wait_for_ticks(std::int64_t tick, std::int64_t boundaries, const std::function<bool()>& ready) {
  Machine& m = machine();
  for (;;) {
    const std::int64_t now = clock_ticks();
    const std::int64_t passed = ticks_between(tick, now);
    if (passed >= boundaries || (ready && ready())) return now;
    // The deadline is on the monotonic clock; on waking the tick is read again, so an early or late wake-up
    // (or a change of the time of day) never counts as a boundary of its own.
    const std::int64_t target = now + boundaries - passed;
    const std::int64_t boundary_ns = target >= kTickValuesPerDay
                                         ? kNanosPerDay + tick_start_ns(target - kTickValuesPerDay)
                                         : tick_start_ns(target);
    // Midnight passing between the two readings would put the boundary a day off: never sleep longer
    // than the ticks still to come, and look again.
    const std::int64_t longest_ns = tick_start_ns(boundaries - passed + 1);
    const std::int64_t deadline_ns =
        m.platform.monotonic_ns() + std::min(boundary_ns - m.platform.ns_since_midnight(), longest_ns);
    m.wait_for_input(ready ? ready : kNever, deadline_ns);
  }
}

void seed_random(double seed) {
  const float single = static_cast<float>(seed);
  std::uint32_t bits;
  static_assert(sizeof bits == sizeof single);
  __builtin_memcpy(&bits, &single, sizeof bits);
  machine().random.state = bits;
}

}  // namespace services
