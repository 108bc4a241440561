// The live window's keeping of a session: the recipe written as it goes (--record FILE) and F12's pictures,
// saved into the pictures directory with the recipe that replays to them.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "capture/session_recorder.h"
#include "services/machine.h"

namespace sdl2_platform {

class SessionCapture {
 public:
  // `program`: the program's name, for the recipe, the picture names and the messages.
  explicit SessionCapture(const char* program);
  ~SessionCapture();
  SessionCapture(const SessionCapture&) = delete;
  SessionCapture& operator=(const SessionCapture&) = delete;

  // Writes the recipe to `fd`, the record file `path` opened for writing; takes the descriptor over.
  void record_to(const std::string& path, int fd);
  // Before the program starts: watches `machine`'s program.
  void attach(services::Machine& machine) { machine.observer = &recorder_; }
  // Any thread: a picture at the next whole step; the caller then wakes the program.
  void request_picture() { recorder_.request_picture(); }
  // On the program's thread once the program has ended.
  void finish();

 private:
  void write_lines(const std::string& lines);
  void save(const capture::Screen& screen, const std::string& recipe);

  const char* program_;
  capture::SessionRecorder recorder_;
  std::FILE* record_ = nullptr;
  std::string record_path_;
  bool record_failed_ = false;
};

}  // namespace sdl2_platform
