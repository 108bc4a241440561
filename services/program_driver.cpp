// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/program_driver.h"

#include "services/clock_random.h"
#include "services/keyboard.h"
#include "services/screen.h"
#include "services/sound.h"

namespace services {

namespace {
constexpr const char* kOpeningNote = "o4l24d";
constexpr double kNoTimeLimit = 0;
}  // namespace

// Plays a short note, waits with no time limit for a key, then reads that key and drops it, so
// last_key is left empty before the screen is cleared.
void end_help_screen(std::string& last_key, int text_colour) {
  play_music(kOpeningNote);
  sleep_until_key(kNoTimeLimit);
  last_key = poll_key();
  last_key = "";

  set_text_colour(text_colour);
  // The clock then seeds the random generator, so each run draws a different sequence.
  clear_screen();
  seed_random(clock_seconds());
}

}  // namespace services
