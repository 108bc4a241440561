// SPDX-License-Identifier: GPL-2.0-or-later
// The error every output of canvas-render throws, kept apart from the files themselves so that the page's
// GIF maker (which has no files) can use the GIF writer.
#pragma once

#include <stdexcept>

namespace render {

// A file that cannot be written; the message names the file and the reason.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace render
