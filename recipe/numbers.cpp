// SPDX-License-Identifier: GPL-2.0-or-later
#include "recipe/numbers.h"

#include <string>

namespace recipes {

namespace {

std::string quoted(std::string_view text) {
  std::string result = "\"";
  result.append(text).append("\"");
  return result;
}

std::string range_message(std::string_view text, std::int64_t min, std::int64_t max) {
  std::string message(text);
  message.append(" is not in the range ")
      .append(std::to_string(min))
      .append(" to ")
      .append(std::to_string(max));
  return message;
}

}  // namespace

// Only an optional '-' followed by ASCII digits is taken: "", "-", "+5" and " 5" all throw "is not
// a whole number". The range message shows the text as given.
std::int64_t parse_whole_number(std::string_view text, std::int64_t min, std::int64_t max) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    throw NumberError(quoted(text) + " is not a whole number");
  // Digits are gathered until the value is certainly out of any range, so that any length of digits is safe.
  constexpr std::int64_t kBeyond = std::int64_t{1} << 62;
  std::int64_t magnitude = 0;
  for (const char digit : digits) {
    // Below kBeyond / 10 the next step adds at most 9 to ten times the value, so it cannot
    // overflow. Beyond that point the magnitude is set to 2^62 and the range check decides. For
    // example, twenty 9s give 2^62, which fails a maximum of kLatestStep.
    if (magnitude > kBeyond / 10) {
      magnitude = kBeyond;
      break;
    }
    magnitude = magnitude * 10 + (digit - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < min || value > max) throw NumberError(range_message(text, min, max));
  return value;
}

}  // namespace recipes
