// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/app.h"
#include "session/options.h"
#include "session/programs.h"
#include "tonecanvas/tonecanvas.h"

#ifdef CANVAS_WINDOW_ICON
extern const int window_icon_size;
extern const std::uint32_t window_icon_argb[];
#endif

namespace {

// Shared by option parsing and the program record: the name, the help description and the key
// list.
constexpr session::ProgramText kText{
    "tonecanvas",
    "tonecanvas: acoustic painting. Random rectangles, each with a tone of its own, in a 640x480 window.",
    tonecanvas::kKeys};

}  // namespace

int main(int argc, char** argv) {
  session::Options options;
  // When parsing yields an exit status, main returns it and the program never starts.
  if (const auto status = session::parse_options(kText, argc, argv, options)) return *status;
  platform::Program program{kText.name, tonecanvas::run, tonecanvas::kKeys, &session::tonecanvas_program()};
#ifdef CANVAS_WINDOW_ICON
  // The icon fields are set only when CANVAS_WINDOW_ICON is defined, from externally linked ARGB
  // pixel data and its size.
  program.icon_argb = window_icon_argb;
  program.icon_size = window_icon_size;
#endif
  return platform::run_program(program, options);
}
