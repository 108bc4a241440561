// SPDX-License-Identifier: GPL-2.0-or-later
// Keyboard services: the keyboard buffer filled by the platform's keyboard watcher, the key-down and break
// marks, and the three ways the programs read keys. The key events and scan codes are key_event.h.
// Depends on the clock (clock_random.h) for timed waits and the machine (its waits and the break mark).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "services/key_event.h"

namespace services {

// Shared between the keyboard watcher (a platform thread) and the program; each operation is one step.
class KeyboardState {
 public:
  // Keys typed and not yet taken. When the buffer is full the newest key is dropped (its key-down still
  // counts), so keys already waiting are never overwritten.
  static constexpr std::size_t kCapacity = 4096;

  // The watcher's side.
  void add_key(KeyEvent key);  // a key event: into the buffer, and the key-down mark set
  void note_key_down();        // a key went down that gives no key event
  void note_break();           // Ctrl+Break: the break mark, and a key went down

  // The program's side.
  bool has_key() const { return waiting_.load(std::memory_order_acquire) != 0; }
  std::optional<KeyEvent> take_key();  // the oldest waiting key, if any
  std::size_t waiting() const;
  bool key_down() const { return key_down_mark_.load(std::memory_order_acquire); }
  void clear_key_down() { key_down_mark_.store(false, std::memory_order_release); }
  bool break_pending() const { return break_mark_.load(std::memory_order_acquire); }
  // Clears the break mark; true when it was set.
  bool take_break() { return break_mark_.exchange(false, std::memory_order_acq_rel); }

 private:
  mutable std::mutex mutex_;
  std::deque<KeyEvent> buffer_;
  // The buffer's size, stored under the mutex after each change: has_key, asked at every poll, needs no lock.
  std::atomic<std::size_t> waiting_{0};
  std::atomic<bool> key_down_mark_{false};
  std::atomic<bool> break_mark_{false};
};

// The key string of one key event: its character, or NUL and its scan code for a key without one.
std::string key_string(KeyEvent key);

// Waits up to `seconds` (0: no limit) for a key to go down; takes no key out of the buffer.
void sleep_until_key(double seconds);
// The oldest waiting key as a key string ("" when none, NUL + scan code for a key without a character).
std::string poll_key();
// Waits for and takes `count` keys; a key without a character gives NUL and its scan code is dropped.
std::string read_key(int count);

}  // namespace services
