// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstdio>
#include <string>

#include "tonecanvas/tonecanvas.h"
#include "web_platform/web_page.h"

namespace {

// The sound, the pacing delay and the tone range, as the keys left them.
std::string state_words() {
  const tonecanvas::CanvasState& s = tonecanvas::canvas();
  if (s.highest_frequency <= 0) return {};  // the help screen: no settings yet
  char words[96];
  std::snprintf(words, sizeof words, "Sound %s, pacing delay %s, tones %.0f to %.0f Hz",
                s.sound_on != 0 ? "on" : "off", s.interval_on != 0 ? "on" : "off", double{s.lowest_frequency},
                double{s.highest_frequency});
  return words;
}

}  // namespace

int main() {
  return web_platform::run_page({"tonecanvas", tonecanvas::run, tonecanvas::kKeys}, state_words);
}
