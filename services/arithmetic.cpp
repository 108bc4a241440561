// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/arithmetic.h"

#include <cmath>

namespace services {

double to_integer_part(double x) {
  return std::floor(x);
}

double fractional_remainder(Real dividend, Real divisor) {
  if (divisor == 0) run_time_error(kDivisionByZero);
  // fmod is exact: the result has the sign of the dividend and is smaller than the divisor.
  return std::fmod(static_cast<double>(dividend), static_cast<double>(divisor));
}

}  // namespace services
