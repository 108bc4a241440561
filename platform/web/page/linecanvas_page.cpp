// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstdio>
#include <string>

#include "linecanvas/linecanvas.h"
#include "web_platform/web_page.h"

namespace {

// The line size and the wait mode, as the keys left them.
std::string state_words() {
  const linecanvas::LineCanvasState& s = linecanvas::state();
  if (s.line_size <= 0) return {};  // the help screen: no settings yet
  char words[96];
  std::snprintf(words, sizeof words, "Lines %g of the frame, wait mode %s", double{s.line_size},
                s.last_key == " " ? "on" : "off");
  return words;
}

}  // namespace

int main() {
  return web_platform::run_page({"linecanvas", linecanvas::run, linecanvas::kKeys}, state_words);
}
