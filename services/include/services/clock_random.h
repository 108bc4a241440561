// Clock, random numbers and arithmetic: the time of day in clock ticks, the pseudo-random generator and the
// rounding rules by which a Real becomes a whole number. Plain calls from the program thread; none waits.
// Depends on the machine (for the platform's clock and the generator's state).
#pragma once

#include <cstdint>
#include <deque>

namespace services {

// Every numeric variable and constant of the programs is a Real; formulas carry their intermediates in
// double.
using Real = float;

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
};

// Clock ticks since local midnight, as the clock counts them.
std::int64_t clock_ticks();
// Nanoseconds since midnight at which the given tick begins (the first whole nanosecond at or after it).
std::int64_t tick_start_ns(std::int64_t tick);
// Seconds since midnight: clock_ticks() * the tick length.
double clock_seconds();

void seed_random(double seed);
double random_fraction();
double to_integer_part(double x);
double square_root(double x);
double real_remainder(Real dividend, Real divisor);

// Nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4, -0.5 -> 0).
double round_half_even(double x);
// A Real turned into a whole-number argument: rounded as above. Values beyond the int range are clamped.
int whole_number(double x);

}  // namespace services
