// SPDX-License-Identifier: GPL-2.0-or-later
// A live session's keeping on a desktop: the recipe written as it goes (--record FILE) and the pictures asked
// for (F12), saved into the pictures directory with the recipe that replays to them. Files only, no window:
// any backend with a file system can use it.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "recipe/session_recorder.h"
#include "services/machine.h"

namespace session {

class SessionCapture {
 public:
  // `program`: the program's name, for the recipe, the picture names and the messages.
  explicit SessionCapture(const char* program);
  ~SessionCapture();
  SessionCapture(const SessionCapture&) = delete;
  SessionCapture& operator=(const SessionCapture&) = delete;

  // Writes the recipe to `fd`, the record file `path` opened for writing; takes the descriptor over.
  void record_to(const std::string& path, int fd);
  // Receives, on the program's thread, one line on each picture saved or not saved, and on a recording
  // that stopped, for the window's title; standard error has the same news.
  std::function<void(const std::string& note)> on_note;

  // Before the program starts: watches `machine`'s program.
  void attach(services::Machine& machine) { machine.observer = &watch_; }
  // Any thread: whether the program's first step or picture has begun (its help screen is over).
  bool stepped() const { return watch_.stepped.load(std::memory_order_acquire); }
  // Any thread: a picture at the next whole step; the caller then wakes the program.
  void request_picture() { recorder_.request_picture(); }
  // On the program's thread once the program has ended.
  void finish();
  // After finish(): whether --record was asked for and the session was not kept whole.
  bool record_failed() const { return record_failed_; }

 private:
  // The recorder, and a note of the first step.
  class Watch final : public services::RunObserver {
   public:
    explicit Watch(recipes::SessionRecorder& recorder) : recorder_(recorder) {}
    void key_taken(services::KeyEvent key) override { recorder_.key_taken(key); }
    void break_taken() override { recorder_.break_taken(); }
    void step_begins() override {
      stepped.store(true, std::memory_order_release);
      recorder_.step_begins();
    }
    bool wants_attention() const override { return recorder_.wants_attention(); }
    void at_key_wait() override { recorder_.at_key_wait(); }
    std::atomic<bool> stepped{false};

   private:
    recipes::SessionRecorder& recorder_;
  };

  void write_lines(const std::string& lines);
  void note(const std::string& line);
  void save(const recipes::Screen& screen, const std::string& recipe);

  const char* program_;
  recipes::SessionRecorder recorder_;
  Watch watch_{recorder_};
  std::FILE* record_ = nullptr;
  std::string record_path_;
  bool record_failed_ = false;
};

}  // namespace session
