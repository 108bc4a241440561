// SPDX-License-Identifier: GPL-2.0-or-later
// canvas-render's command line: what to run, which keys to type, and where each output goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recipe/keys.h"
#include "render/render.h"
#include "services/speaker_voice.h"

namespace render {

// An output asked for by its option; no name: not asked for.
struct OutputOption {
  const char* option;
  std::optional<std::string> name;
};

struct Options {
  std::string program_name;
  ProgramName program = ProgramName::tonecanvas;
  std::int64_t ticks = 0;
  int steps = 1;
  std::vector<recipes::TimedKey> keys;
  services::Voice voice = services::Voice::clean;
  int volume = 100;  // percent
  OutputOption png{"--png", {}};
  OutputOption help_png{"--help-png", {}};
  OutputOption tones{"--tones", {}};
  OutputOption wav{"--wav", {}};
  OutputOption state{"--state", {}};
  OutputOption video{"--video", {}};
  OutputOption gif{"--gif", {}};
  int frame_rate = 30;      // --fps: the video's frames a second
  int gif_frame_rate = 10;  // --fps too: tonecanvas's GIF's
  int gif_delay = 100;      // --gif-delay: hundredths of a second each picture of linecanvas's GIF is shown
  int video_scale = 2;      // --scale: each screen pixel a square this many video (or GIF) pixels wide
  // --contact-sheet COLSxROWS: the pictures of consecutive clock readings from --ticks, side by side.
  struct SheetSize {
    int columns = 0;
    int rows = 0;
  };
  std::optional<SheetSize> contact_sheet;
  int sheet_scale = 1;  // --scale, when given, for the sheet
  // --replay: the file the run was read from, and the clock tick that seeded the recorded session.
  std::optional<std::string> replay;
  std::optional<std::int64_t> recorded_seed_tick;

  // "step" or "picture": what --steps counts.
  const char* unit() const { return info().unit_name.data(); }
  const session::ProgramInfo& info() const { return session::program(program); }
};

// Reads the command line into `options`. Returns the exit status when the render is not to go ahead: after
// --help, or after reporting a malformed command line on standard error.
std::optional<int> parse_command_line(int argc, char** argv, Options& options);

// How canvas-render's messages begin.
inline constexpr const char* kName = "canvas-render";

}  // namespace render
