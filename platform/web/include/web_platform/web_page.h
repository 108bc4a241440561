// The web page's entry point: a program's main() on the browser. Beside the live run (behind a start
// gesture, with sound and keys) the page can hold one picture: a replay in virtual time of a link's recipe,
// a dropped file, or ?ticks=T&steps=N (web_keep.h).
#pragma once

#include "platform/app.h"

namespace web_platform {

// Runs the page for `program` and never returns while the page is open.
int run_page(const platform::Program& program);

}  // namespace web_platform
