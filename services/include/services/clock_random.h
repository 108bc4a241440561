// Clock, random numbers and arithmetic: the time of day in clock ticks, the pseudo-random generator and the
// rounding rules by which a Real becomes a whole number. Plain calls from the program thread; none waits.
// Depends on the machine (for the platform's clock and the generator's state) and the run-time errors.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

#include "services/run_time_error.h"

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

void seed_random(double seed);
// The next fraction in [0, 1) of the machine's generator.
inline double random_fraction() {
  RandomState* random = detail::current_random;
  if (random == nullptr) [[unlikely]]
    detail::no_machine();
  return random->next_fraction();
}

double to_integer_part(double x);

// The square root; of a negative number, an illegal function call.
inline double square_root(double x) {
  if (x < 0) [[unlikely]]
    run_time_error(kIllegalFunctionCall);
  return std::sqrt(x);
}
// The remainder of dividend / divisor with the dividend's sign, exact; division by zero is an error.
double real_remainder(Real dividend, Real divisor);

// The remainder of two Reals that are reals rather than whole numbers, or of a division by zero.
double fractional_remainder(Real dividend, Real divisor);

// Whole numbers within a Real's exact range (a counter cycling through colours, say) take the integer
// remainder, which is exactly what the general one gives, including the sign of a zero.
inline double real_remainder(Real dividend, Real divisor) {
  constexpr Real kExact = 16777216.0f;  // 2^24: every whole number below it is a Real
  if (dividend > -kExact && dividend < kExact && divisor > -kExact && divisor < kExact) {
    const auto whole_dividend = static_cast<std::int32_t>(dividend);
    const auto whole_divisor = static_cast<std::int32_t>(divisor);
    if (whole_divisor != 0 && static_cast<Real>(whole_dividend) == dividend &&
        static_cast<Real>(whole_divisor) == divisor) {
      const std::int32_t remainder = whole_dividend % whole_divisor;
      return remainder == 0 ? std::copysign(0.0, double{dividend}) : static_cast<double>(remainder);
    }
  }
  return fractional_remainder(dividend, divisor);
}

// Nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4, -0.5 -> 0). Below 2^52, adding 2^52 rounds a
// magnitude to a whole number in the default rounding mode, halves to even, and taking it away again is
// exact; at 2^52 and above every double is whole already.
inline double round_half_even(double x) {
  constexpr double kTwoTo52 = 4503599627370496.0;
  const double magnitude = std::fabs(x);
  if (!(magnitude < kTwoTo52)) return x;  // whole, infinite or NaN
  return std::copysign(magnitude + kTwoTo52 - kTwoTo52, x);
}

// A Real turned into a whole-number argument: rounded as above. Values beyond the int range are clamped.
inline int whole_number(double x) {
  if (std::isnan(x)) return 0;
  const double r = round_half_even(x);
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(r);
}

}  // namespace services
