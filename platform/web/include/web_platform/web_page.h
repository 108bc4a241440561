// The web page's entry point: a program's main() on the browser. Beside the live run (behind a start
// gesture, with sound and keys) the page can hold one picture: the program's real code run on the virtual
// backend from clock reading T for N steps or pictures, typing SPACE at the help screen, exactly as the
// offline renderer does by default. The driver says how to run the program in those pieces.
#pragma once

#include <memory>

#include "platform/app.h"

namespace web_platform {

struct PictureDriver {
  // A fresh state record for one run, held while the run lasts.
  std::shared_ptr<void> (*begin_run)();
  void (*show_help_screen)();
  // One composition step or picture, with no keys typed during it.
  void (*step)();
};

// Runs the page for `program` and never returns while the page is open.
int run_page(const platform::Program& program, const PictureDriver& picture);

}  // namespace web_platform
