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

double random_fraction() {
  RandomState& random = machine().random;
  if (!random.scripted.empty()) {
    const double fraction = random.scripted.front();
    random.scripted.pop_front();
    return fraction;
  }
  std::uint32_t& state = random.state;
  state = state * 134775813u + 1u;
  return static_cast<double>(state >> 1) / 2147483648.0;
}

double to_integer_part(double x) {
  return std::floor(x);
}

double square_root(double x) {
  if (x < 0) run_time_error(kIllegalFunctionCall);
  return std::sqrt(x);
}

double real_remainder(Real dividend, Real divisor) {
  if (divisor == 0) run_time_error(kDivisionByZero);
  // fmod is exact: the result has the sign of the dividend and is smaller than the divisor.
  return std::fmod(static_cast<double>(dividend), static_cast<double>(divisor));
}

double round_half_even(double x) {
  const double r = std::round(x);  // halves away from zero
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return r;
}

int whole_number(double x) {
  if (std::isnan(x)) return 0;
  const double r = round_half_even(x);
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(r);
}

}  // namespace services
