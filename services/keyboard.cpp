// Placeholder until the keyboard services land: only enough to link.
#include "services/machine.h"

namespace services {

void KeyboardState::add_key(KeyEvent key) {
  std::lock_guard lock(mutex_);
  buffer_.push_back(key);
  key_down_mark_ = true;
}
void KeyboardState::note_key_down() { key_down_mark_ = true; }
void KeyboardState::note_break() { break_mark_ = true; }

void act_on_break_mark() {}
void sleep_until_key(double) {}
std::string poll_key() { return {}; }
std::string read_key(int) { return {}; }

}  // namespace services
