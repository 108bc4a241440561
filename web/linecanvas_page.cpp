/*
 * Runs linecanvas as a web page, giving run_page the program's name, run function and keys, plus a
 * picture driver that creates run state, shows help and steps pictures.
 */
#include "linecanvas/linecanvas.h"
#include "web_platform/web_page.h"

int main() {
  const web_platform::PictureDriver picture{
      +[]() -> std::shared_ptr<void> { return std::make_shared<linecanvas::LineCanvasRun>(); },
      linecanvas::show_help_screen,
      [] {
        // Each picture step paints, then pauses, then handles a key, in that order.
        linecanvas::paint_picture();
        linecanvas::pause_after_picture();
        linecanvas::handle_picture_key();
      },
  };
  return web_platform::run_page({"linecanvas", linecanvas::run, linecanvas::kKeys}, picture);
}
