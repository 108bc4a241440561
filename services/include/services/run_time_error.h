// SPDX-License-Identifier: GPL-2.0-or-later
// The run-time errors by which a service stops the program when given an argument it cannot take.
// Thrown through run_time_error() by the services that refuse an argument (arithmetic.h, keyboard.h,
// sound.h, screen.h); defined in run_time_error.cpp. Depends on nothing else of the machine; the run that
// catches the error reports it (run.h, the programs' mains).
#pragma once

#include <stdexcept>

namespace services {

// The run-time errors a service stops the program with.
enum RunTimeErrorNumber : int {
  kIllegalFunctionCall = 5,
  kDivisionByZero = 11,
};

// A run-time error: a service was given an argument it cannot take. Ends the program with a message.
class RunTimeError : public std::runtime_error {
 public:
  explicit RunTimeError(int number);
  int number() const { return number_; }

 private:
  int number_;
};

// "Illegal function call" for 5, "Division by zero" for 11.
const char* run_time_error_text(int number);
// Stops the program with the error.
[[noreturn]] void run_time_error(int number);

}  // namespace services
