// Keyboard services: the keyboard buffer filled by the platform's keyboard watcher, the key-down and break
// marks, and the three ways the programs read keys.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "services/platform.h"

namespace services {

// Shared between the keyboard watcher (a platform thread) and the program; each operation is one step.
class KeyboardState {
 public:
  void add_key(KeyEvent key);  // a key event: into the buffer, and the key-down mark set
  void note_key_down();        // a key went down that gives no key event
  void note_break();           // Ctrl+Break

  // TODO(keyboard): buffer, marks and the operations the key services need.
 private:
  mutable std::mutex mutex_;
  std::deque<KeyEvent> buffer_;
  std::atomic<bool> key_down_mark_{false};
  std::atomic<bool> break_mark_{false};
};

// If Ctrl+Break was pressed: clears the mark, drops one waiting key and ends the program. Called before a
// key is taken from the buffer and before text is written.
void act_on_break_mark();

// Waits up to `seconds` (0: no limit) for a key to go down; takes no key out of the buffer.
void sleep_until_key(double seconds);
// The oldest waiting key as a key string ("" when none, NUL + scan code for a key without a character).
std::string poll_key();
// Waits for and takes `count` keys; a key without a character gives NUL and its scan code is dropped.
std::string read_key(int count);

}  // namespace services
