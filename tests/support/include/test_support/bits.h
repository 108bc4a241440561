// SPDX-License-Identifier: GPL-2.0-or-later
// The bits of a float as an integer. One helper, because the web toolchain's C++ library has no
// std::bit_cast; the compiler's builtin behind it is the same on every toolchain here.
#pragma once

#include <cstdint>

namespace test_support {

inline std::uint32_t float_bits(float value) {
  return __builtin_bit_cast(std::uint32_t, value);
}

}  // namespace test_support
