// SPDX-License-Identifier: GPL-2.0-or-later
#include "recipe/session_recorder.h"

#include <utility>

namespace recipes {

SessionRecorder::SessionRecorder(std::string program) {
  recipe_.program = std::move(program);
}

void SessionRecorder::add(const Key& key) {
  const TimedKey timed{key, step_};
  recipe_.keys.push_back(timed);
  if (started_) emit(key_line(timed));
}

void SessionRecorder::key_taken(services::KeyEvent key) {
  add({Key::Kind::key, key});
}

void SessionRecorder::break_taken() {
  add({Key::Kind::ctrl_break, {}});
}

// At the first step the generator has been seeded from the clock and nothing has drawn from it yet.
void SessionRecorder::begin_recipe() {
  const services::Machine& m = services::machine();
  recipe_.seed_tick = seed_tick_of(m.random.state);
  recipe_.ticks = ticks_for_seed_tick(*recipe_.seed_tick);
  // A key that went down without giving a key (Shift, or Ctrl+Break, which is recorded where it is acted
  // on) ended the help screen's wait: a modifier ends it the same way.
  bool help_key = false;
  for (const TimedKey& key : recipe_.keys) help_key = help_key || key.at == 0;
  if (!help_key) recipe_.keys.insert(recipe_.keys.begin(), {{Key::Kind::modifier, {}}, 0});
  std::string lines = header_line(recipe_);
  for (const TimedKey& key : recipe_.keys) lines += key_line(key);
  started_ = true;
  emit(lines);
}

void SessionRecorder::take_picture_if_wanted() {
  if (!picture_wanted_.exchange(false, std::memory_order_acq_rel) || !on_picture) return;
  const services::Framebuffer& frame = services::machine().frame;
  Screen screen;
  {
    std::lock_guard lock(frame.mutex);
    screen.assign(frame.pixels.begin(), frame.pixels.end());
  }
  Recipe upto = recipe_;
  upto.steps = step_;
  on_picture(screen, to_text(upto));
}

void SessionRecorder::step_begins() {
  if (!started_) begin_recipe();
  take_picture_if_wanted();
  ++step_;
}

void SessionRecorder::at_key_wait() {
  if (started_) take_picture_if_wanted();
}

void SessionRecorder::finish() {
  if (finished_) return;
  finished_ = true;
  if (!started_) {
    // Ended before the generator was seeded: the help screen and its keys only.
    started_ = true;
    std::string lines = header_line(recipe_);
    for (const TimedKey& key : recipe_.keys) lines += key_line(key);
    emit(lines);
  }
  recipe_.steps = step_;
  emit(end_line(step_));
}

}  // namespace recipes
