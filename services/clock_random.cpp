#include "services/clock_random.h"

#include <cmath>
#include <limits>

#include "services/machine.h"

namespace services {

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

void seed_random(double seed) {
  const float single = static_cast<float>(seed);
  std::uint32_t bits;
  static_assert(sizeof bits == sizeof single);
  __builtin_memcpy(&bits, &single, sizeof bits);
  machine().random.state = bits;
}

double to_integer_part(double x) {
  return std::floor(x);
}

double fractional_remainder(Real dividend, Real divisor) {
  if (divisor == 0) run_time_error(kDivisionByZero);
  // fmod is exact: the result has the sign of the dividend and is smaller than the divisor.
  return std::fmod(static_cast<double>(dividend), static_cast<double>(divisor));
}

}  // namespace services
