// SPDX-License-Identifier: GPL-2.0-or-later
// The live programs' command line: the same options and the same messages for both. Parsing needs no
// display, so --help, --version and a bad option answer without opening a window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "recipe/recipe.h"
#include "services/program_keys.h"
#include "services/speaker_voice.h"

namespace session {

struct Options {
  bool fullscreen = false;
  bool calm = false;                  // large changes of the picture shown at most three times a second
  int scale = 0;                      // window at this multiple of 640x480; 0: the largest that fits
  std::optional<std::int64_t> ticks;  // the clock's reading at start, in ticks; none: the time of day
  int volume = 100;                   // 0..100 percent of the full level
  services::Voice voice = services::Voice::clean;
  std::optional<std::string> record;         // where the session's recipe is written as it goes
  int record_fd = -1;                        // `record`, opened for writing by parse_options
  bool sync = true;                          // each picture shown when its sound is heard; false: as drawn
  std::optional<std::string> continue_path;  // a recording, or a picture with its recipe, to carry on from
  std::optional<recipes::Recipe> continued;  // its session, read by parse_options
};

struct ProgramText {
  const char* name;
  const char* summary;                         // one line: what the program does
  std::span<const services::ProgramKey> keys;  // the program's own keys, for the key table
};

// Parses argv into `options`. Returns the exit status when the program should stop here: 0 after --help
// or --version (printed on standard output), 2 after a message on standard error for an unknown option or a
// bad value, a --continue file that cannot be read or holds another program's session, or a --record file
// that cannot be written (checked here, before any window opens).
std::optional<int> parse_options(const ProgramText& text, int argc, char** argv, Options& options);

}  // namespace session
