// SPDX-License-Identifier: GPL-2.0-or-later
// The web page's entry point: a program's main() on the browser. Beside the live run (behind a start
// gesture, with sound and keys) the page can hold one picture: a replay in virtual time of a link's recipe,
// a dropped file, or ?ticks=T&steps=N (web_keep.h).
#pragma once

#include <string>

#include "platform/app.h"

namespace web_platform {

// What the page's status row says of a run in words (the settings its keys change), read from the run's
// record; empty before the program has settings to speak of.
using StateWords = std::string (*)();

// Runs the page for `program` and never returns while the page is open.
int run_page(const platform::Program& program, StateWords state_words = nullptr);

}  // namespace web_platform
