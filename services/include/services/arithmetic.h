// SPDX-License-Identifier: GPL-2.0-or-later
// Arithmetic beyond the language's own: the Real every program variable is, rounding down, the square root,
// the remainder of two Reals, and the rule by which a Real becomes a whole-number argument. Plain calls; a
// refused argument is a run-time error (run_time_error.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "services/run_time_error.h"

namespace services {

// Every numeric variable and constant of the programs is a Real; formulas carry their intermediates in
// double.
using Real = float;

// Rounds down, toward minus infinity: 15.999 gives 15, -0.5 gives -1.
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
