// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/run_time_error.h"

namespace services {

// The message comes from run_time_error_text, so what() always matches number().
RunTimeError::RunTimeError(int number) : std::runtime_error(run_time_error_text(number)), number_(number) {}

const char* run_time_error_text(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kDivisionByZero:
      return "Division by zero";
    // Any number other than the two named ones gets this generic text.
    default:
      return "Run-time error";
  }
}

void run_time_error(int number) {
  // Always throws, so a caller's code after this call runs only when no error was raised.
  throw RunTimeError(number);
}

}  // namespace services
