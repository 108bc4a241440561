// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/keyboard.h"

#include <algorithm>

#include "services/machine.h"
#include "services/program_keys.h"

namespace services {

namespace {
// The character code a grey cursor key gives on some keyboards; it counts as no character.
constexpr std::uint8_t kGreyKeyPrefix = 224;

std::uint8_t character_of(KeyEvent key) {
  if (key.character == kGreyKeyPrefix && key.scan_code != 0) return 0;
  return key.character;
}
}  // namespace

void KeyboardState::add_key(KeyEvent key) {
  {
    std::lock_guard lock(mutex_);
    if (buffer_.size() < kCapacity) buffer_.push_back(key);
    waiting_.store(buffer_.size(), std::memory_order_release);
  }
  key_down_mark_.store(true, std::memory_order_release);
}

void KeyboardState::note_key_down() {
  key_down_mark_.store(true, std::memory_order_release);
}

void KeyboardState::note_break() {
  break_mark_.store(true, std::memory_order_release);
  key_down_mark_.store(true, std::memory_order_release);
}

std::optional<KeyEvent> KeyboardState::take_key() {
  std::lock_guard lock(mutex_);
  if (buffer_.empty()) return std::nullopt;
  const KeyEvent key = buffer_.front();
  buffer_.pop_front();
  waiting_.store(buffer_.size(), std::memory_order_release);
  return key;
}

std::size_t KeyboardState::waiting() const {
  std::lock_guard lock(mutex_);
  return buffer_.size();
}

std::string key_string(KeyEvent key) {
  const std::uint8_t character = character_of(key);
  if (character != 0) return std::string(1, static_cast<char>(character));
  return std::string{'\0', static_cast<char>(key.scan_code)};
}

const ProgramKey* find_program_key(std::span<const ProgramKey> keys, KeyEvent key) {
  const std::string read = key_string(key);
  for (const ProgramKey& k : keys)
    if (key_string(k.key) == read) return &k;
  return nullptr;
}

void sleep_until_key(double seconds) {
  if (!(seconds >= 0 && seconds <= 86400)) run_time_error(kIllegalFunctionCall);
  std::int64_t ticks = static_cast<std::int64_t>(round_half_even(seconds * kTicksPerSecond));
  Machine& m = machine();
  KeyboardState& keyboard = m.keyboard;
  keyboard.clear_key_down();
  if (ticks == 0) {
    m.wait_for_input([&keyboard] { return keyboard.key_down(); });
    return;
  }
  // With a limit the mark is looked at on tick boundaries only, as the clock counts them down: a key ends
  // the sleep at the first boundary after it went down. The sleep itself lasts until the key or the last
  // boundary, not one tick at a time.
  const auto pressed = [&keyboard] { return keyboard.key_down(); };
  std::int64_t tick = clock_ticks();
  while (!keyboard.key_down()) {
    const std::int64_t boundaries = std::min(ticks, kTicksPerDay);
    std::int64_t now = wait_for_ticks(tick, boundaries, pressed);
    if (ticks_between(tick, now) < boundaries) now = wait_for_next_tick(now);  // woken by the key
    ticks -= ticks_between(tick, now);
    tick = now;
    if (ticks <= 0) return;
  }
}

std::string poll_key() {
  KeyboardState& keyboard = machine().keyboard;
  if (!keyboard.has_key()) return {};
  act_on_break_mark();
  const std::optional<KeyEvent> key = keyboard.take_key();
  if (!key) return {};
  if (RunObserver* observer = machine().observer) observer->key_taken(*key);
  return key_string(*key);
}

std::string read_key(int count) {
  if (count < 0) run_time_error(kIllegalFunctionCall);
  Machine& m = machine();
  KeyboardState& keyboard = m.keyboard;
  const auto wanted = static_cast<std::size_t>(count);
  std::string result;
  RunObserver* const observer = m.observer;
  while (result.size() < wanted) {
    m.wait_for_input([&keyboard, observer] {
      return keyboard.has_key() || keyboard.break_pending() ||
             (observer != nullptr && observer->wants_attention());
    });
    // The picture is whole while the program waits here, so an observer may look at it.
    if (observer != nullptr && observer->wants_attention()) observer->at_key_wait();
    act_on_break_mark();
    if (const std::optional<KeyEvent> key = keyboard.take_key()) {
      if (observer != nullptr) observer->key_taken(*key);
      result.push_back(static_cast<char>(character_of(*key)));
    }
  }
  return result;
}

}  // namespace services
