// SPDX-License-Identifier: GPL-2.0-or-later
// A program's record of variables, owned by one run. The program's code reaches the record of the run on
// its own thread, so two runs (two renders, say) can go on side by side in one process, each with its own.
#pragma once

#include <stdexcept>

namespace services {

template <class Record>
class RunRecord {
 public:
  // The record starts at the values it has before the program starts, and is the calling thread's until
  // the scope ends.
  RunRecord() : previous_(current_) { current_ = &record; }
  ~RunRecord() { current_ = previous_; }
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;

  // The record of the run on the calling thread.
  static Record& current() {
    if (current_ == nullptr) throw std::logic_error("no run of the program on this thread");
    return *current_;
  }

  Record record{};

 private:
  static inline thread_local Record* current_ = nullptr;
  Record* previous_;
};

}  // namespace services
