// SPDX-License-Identifier: GPL-2.0-or-later
// Clock, random numbers and arithmetic: the time of day in clock ticks and the one wait on it (to the next
// tick boundary), the pseudo-random generator, and (arithmetic.h) the rounding rules by which a Real
// becomes a whole number. Plain calls from the program thread; only wait_for_next_tick and wait_for_ticks
// wait. Depends on the machine (for the platform's clock and the generator's state) and arithmetic.h.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "services/arithmetic.h"

namespace services {

// The clock tick: 65536 periods of a 1193180 Hz clock, about 0.0549 s, 18.2065 ticks a second. The integers
// keep tick arithmetic exact.
inline constexpr std::int64_t kTickClockHz = 1193180;
inline constexpr std::int64_t kPeriodsPerTick = 65536;
inline constexpr double kClockTickSeconds = 0.05492549321979919;
inline constexpr double kTicksPerSecond = 18.20648193359375;
inline constexpr std::int64_t kTicksPerDay = 1573040;  // ticks counted in a day, 0 .. 1573040

// Random generator state: 0xFFFFFFFF until seed_random is first called.
struct RandomState {
  std::uint32_t state = 0xFFFFFFFFu;
  // Fractions handed out before the generator's own, in order: lets a test choose a step's draws.
  std::deque<double> scripted;

  double next_fraction() {
    if (!scripted.empty()) [[unlikely]] {
      const double fraction = scripted.front();
      scripted.pop_front();
      return fraction;
    }
    state = state * 134775813u + 1u;
    return static_cast<double>(state >> 1) / 2147483648.0;
  }
};

namespace detail {
// The generator of the machine running on this thread, kept beside the machine itself (the machine's scope
// sets both) so that a draw, made thousands of times a picture, costs no call.
extern constinit thread_local RandomState* current_random;
[[noreturn]] void no_machine();
}  // namespace detail

// Clock ticks since local midnight, as the clock counts them.
std::int64_t clock_ticks();
// Nanoseconds since midnight at which the given tick begins (the first whole nanosecond at or after it).
std::int64_t tick_start_ns(std::int64_t tick);
// Seconds since midnight: clock_ticks() * the tick length.
double clock_seconds();

// Blocks the program until the clock has left tick `tick` (the next tick boundary, or midnight after the
// day's last tick), without spinning. Returns the tick the clock shows then.
std::int64_t wait_for_next_tick(std::int64_t tick);
// As wait_for_next_tick, until the clock has passed `boundaries` (1 or more, less than a day's ticks)
// boundaries from tick `tick`; a clock set back counts as having passed them all. With `ready` (a condition
// of input, such as a key going down), it returns earlier, as soon as `ready` holds, with the tick the clock
// shows then.
std::int64_t wait_for_ticks(std::int64_t tick, std::int64_t boundaries,
                            const std::function<bool()>& ready = nullptr);
// Tick boundaries the clock passed going from tick `from` to tick `to`, counting a wrap at midnight.
std::int64_t ticks_between(std::int64_t from, std::int64_t to);

void seed_random(double seed);
// The next fraction in [0, 1) of the machine's generator.
inline double random_fraction() {
  RandomState* random = detail::current_random;
  if (random == nullptr) [[unlikely]]
    detail::no_machine();
  return random->next_fraction();
}

}  // namespace services
