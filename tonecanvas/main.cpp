#include "platform/app.h"
#include "platform/options.h"
#include "tonecanvas/tonecanvas.h"

#ifdef CANVAS_WINDOW_ICON
extern const int window_icon_size;
extern const std::uint32_t window_icon_argb[];
#endif

namespace {

constexpr platform::ProgramText kText{
    "tonecanvas",
    "tonecanvas: acoustic painting. Random rectangles, each with a tone of its own, in a 640x480 window.",
    "  Right / Left    double / halve the lowest frequency of the tone range\n"
    "  Up / Down       raise the highest frequency by 10 % / divide it by 1.1\n"
    "  .               sound on / off\n"
    "  Enter           pacing delay after each rectangle on / off\n"
    "  0               centre sweep now\n"
    "  Space           end, after the queued tones\n"
    "  F11             fullscreen on / off\n"
    "  F12             save the picture (with its recipe for canvas-render --replay)\n"
    "  Ctrl+Break      end, when the program next takes a key or writes text\n"};

}  // namespace

int main(int argc, char** argv) {
  platform::Options options;
  if (const auto status = platform::parse_options(kText, argc, argv, options)) return *status;
  platform::Program program{kText.name, tonecanvas::run};
#ifdef CANVAS_WINDOW_ICON
  program.icon_argb = window_icon_argb;
  program.icon_size = window_icon_size;
#endif
  return platform::run_program(program, options);
}
