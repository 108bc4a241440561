// SPDX-License-Identifier: GPL-2.0-or-later
// The picture cycle: a picture, a pause of up to a second (or, in wait mode, a note and a wait for a key),
// then the key read is applied.
#include "linecanvas/linecanvas.h"
#include "services/keyboard.h"
#include "services/machine.h"
#include "services/screen.h"
#include "services/sound.h"

namespace linecanvas {

using namespace services;

namespace {
constexpr Real kPauseSeconds = 1;
constexpr Real kDouble = 2;
constexpr Real kHalve = 0.5f;
constexpr const char* kWaitModeNote = "o4l24c";

// The key strings poll_key and read_key give for the program's keys.
const std::string kPlus = key_string(program_key(kKeys, "+"));
const std::string kMinus = key_string(program_key(kKeys, "-"));
const std::string kEnter = key_string(program_key(kKeys, "enter"));
const std::string kEscape = key_string(program_key(kKeys, "esc"));
const std::string kSpace = key_string(program_key(kKeys, "space"));  // as last_key: the wait mode
}  // namespace

void pause_after_picture() {
  LineCanvasState& s = state();
  if (s.last_key == kSpace) return;  // wait mode: the note and the wait come with the key itself
  sleep_until_key(kPauseSeconds);
  s.last_key = poll_key();
}

// The keys are matched whole, in this order; any other key string, "" included, changes nothing.
void handle_picture_key() {
  LineCanvasState& s = state();
  const std::string& key = s.last_key;
  if (key == kPlus) {
    s.line_size = to_real(kDouble * double{s.line_size});
  } else if (key == kMinus) {
    s.line_size = to_real(kHalve * double{s.line_size});
  } else if (key == kEnter) {
    s.line_size = kDefaultLineSize;
  } else if (key == kEscape) {
    end_program();
  } else if (key == kSpace) {
    play_music(kWaitModeNote);
    // SPACE again keeps the wait mode; any other key ends it, and the next pause overwrites that key.
    s.last_key = read_key(1);
  }
}

}  // namespace linecanvas
