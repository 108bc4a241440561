// SPDX-License-Identifier: GPL-2.0-or-later
// Whole numbers as canvas-render reads them from its command line and its --keys list: decimal digits only.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace recipes {

// A number that is not written as a whole number, or lies outside its range; the message says which, and
// quotes the text.
class NumberError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Reads an optional '-' and decimal digits, nothing else (no spaces, no '+', no other base, no exponent), so
// that "010" is ten; the value must lie in [min, max].
std::int64_t parse_whole_number(std::string_view text, std::int64_t min, std::int64_t max);

}  // namespace recipes
