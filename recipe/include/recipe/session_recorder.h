// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps a live session as its recipe while the program runs: the keys the program takes, each with its
// step, and the seed's clock reading; and takes the pictures asked for at the next point where the screen
// holds whole steps only (a step boundary, or linecanvas's wait for a key after a picture), so that each
// picture replays exactly from the recipe it carries.
//
// Everything but request_picture() runs on the program's thread, as the machine's observer.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "recipe/picture.h"
#include "recipe/recipe.h"
#include "services/machine.h"

namespace recipes {

class SessionRecorder final : public services::RunObserver {
 public:
  explicit SessionRecorder(std::string program);

  // Receives the recipe's lines as soon as they are known: the header (once the generator is seeded) with
  // the keys taken before it, then each key as it is taken, and the end line.
  std::function<void(const std::string& lines)> on_lines;
  // Receives each picture asked for, with the recipe that replays to it.
  std::function<void(const Screen& screen, const std::string& recipe)> on_picture;

  // From any thread: a picture at the next whole step. The caller then wakes the program, which may be
  // waiting for a key.
  void request_picture() { picture_wanted_.store(true, std::memory_order_release); }
  // The program has ended: the end line.
  void finish();

  const Recipe& recipe() const { return recipe_; }

  // services::RunObserver
  void key_taken(services::KeyEvent key) override;
  void break_taken() override;
  void step_begins() override;
  bool wants_attention() const override {
    return started_ && picture_wanted_.load(std::memory_order_acquire);
  }
  void at_key_wait() override;

 private:
  void add(const Key& key);
  void begin_recipe();
  void take_picture_if_wanted();
  void emit(const std::string& lines) const {
    if (on_lines) on_lines(lines);
  }

  Recipe recipe_;
  int step_ = 0;          // the step running; 0: the help screen
  bool started_ = false;  // the header is out
  bool finished_ = false;
  std::atomic<bool> picture_wanted_{false};
};

}  // namespace recipes
