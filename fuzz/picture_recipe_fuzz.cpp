// SPDX-License-Identifier: GPL-2.0-or-later
// What canvas-render --replay makes of any file: a recipe's text or a PNG picture (its chunks, their lengths
// and CRCs, compressed and international text chunks), as a whole. Checks: it ends with a recipe or a
// std::runtime_error with one short line of printable ASCII; libpng's limits keep each input's memory small
// (the run's -rss_limit_mb and -malloc_limit_mb catch any large allocation).
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "fuzz_machine.h"
#include "recipe/recipe_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    recipes::recipe_of(bytes);
  } catch (const std::runtime_error& error) {
    fuzz::check_message(error.what());
  }
  return 0;
}
