#include "linecanvas/linecanvas.h"
#include "platform/app.h"
#include "platform/options.h"

#ifdef CANVAS_WINDOW_ICON
extern const int window_icon_size;
extern const std::uint32_t window_icon_argb[];
#endif

namespace {

constexpr platform::ProgramText kText{
    "linecanvas",
    "linecanvas: line painting. Picture after picture of short lines in cycling colours, in a 640x480 "
    "window.",
    "  + / -           double / halve the line size, from the next picture on\n"
    "  Enter           line size back to its start\n"
    "  Space           wait mode: a note after each picture, which stays until a key\n"
    "  Esc             end (at the wait of the wait mode: wait mode off)\n"
    "  F11             fullscreen on / off\n"
    "  F12             save the picture (with its recipe for canvas-render --replay)\n"
    "  Ctrl+Break      end, when the program next takes a key or writes text\n"};

}  // namespace

int main(int argc, char** argv) {
  platform::Options options;
  if (const auto status = platform::parse_options(kText, argc, argv, options)) return *status;
  platform::Program program{kText.name, linecanvas::run};
#ifdef CANVAS_WINDOW_ICON
  program.icon_argb = window_icon_argb;
  program.icon_size = window_icon_size;
#endif
  return platform::run_program(program, options);
}
