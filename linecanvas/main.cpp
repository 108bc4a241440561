// SPDX-License-Identifier: GPL-2.0-or-later
#include "linecanvas/linecanvas.h"
#include "platform/app.h"
#include "session/options.h"
#include "session/programs.h"

#ifdef CANVAS_WINDOW_ICON
// When built with CANVAS_WINDOW_ICON, these two come from the source that make_icons writes: the
// icon's side and its pixels, 0xAARRGGBB row by row.
extern const int window_icon_size;
extern const std::uint32_t window_icon_argb[];
#endif

namespace {

constexpr session::ProgramText kText{
    "linecanvas",
    "linecanvas: line painting. Picture after picture of short lines in cycling colours, in a 640x480 "
    "window.",
    linecanvas::kKeys};

}  // namespace

int main(int argc, char** argv) {
  session::Options options;
  // A returned status means the process ends at once with it, without running the program.
  if (const auto status = session::parse_options(kText, argc, argv, options)) return *status;
  // The catalog entry lets a session of this program be carried on.
  platform::Program program{kText.name, linecanvas::run, linecanvas::kKeys, &session::linecanvas_program()};
#ifdef CANVAS_WINDOW_ICON
  program.icon_argb = window_icon_argb;
  program.icon_size = window_icon_size;
#endif
  return platform::run_program(program, options);
}
