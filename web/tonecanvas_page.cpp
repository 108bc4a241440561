/*
 * Runs tonecanvas as a web page; its picture driver creates a CanvasRun state, shows the help
 * screen and advances through composition_step.
 */
#include "tonecanvas/tonecanvas.h"
#include "web_platform/web_page.h"

int main() {
  const web_platform::PictureDriver picture{
      +[]() -> std::shared_ptr<void> { return std::make_shared<tonecanvas::CanvasRun>(); },
      tonecanvas::show_help_screen,
      tonecanvas::composition_step,
  };
  return web_platform::run_page({"tonecanvas", tonecanvas::run, tonecanvas::kKeys}, picture);
}
