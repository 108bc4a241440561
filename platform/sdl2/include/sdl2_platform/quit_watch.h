// SPDX-License-Identifier: GPL-2.0-or-later
// The requests to quit from outside the window (SIGINT, SIGTERM, SIGHUP) and the limit on how long the
// program may take to end after any request. The signals are blocked in every thread from the start and
// read by one thread of this watch through a signalfd, so a signal never interrupts SDL or the program, and
// a second one during the orderly end is just another request, which changes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace sdl2_platform {

class QuitWatch {
 public:
  // Blocks the quit signals in the calling thread, and so in every thread it starts from now on; call it
  // before any other thread exists. A signal that was ignored when the process started (nohup, a
  // background job) stays ignored. The signals stay blocked after the watch ends: one arriving while the
  // process exits is dropped with it.
  explicit QuitWatch(const char* name, std::int64_t grace_ns);
  ~QuitWatch();  // stops the watch's thread
  QuitWatch(const QuitWatch&) = delete;
  QuitWatch& operator=(const QuitWatch&) = delete;

  // Called on the watch's thread at the first request by signal; a signal that came before the target was
  // set reaches it when it is set. Any thread.
  void set_target(std::function<void()> on_quit_signal);
  void clear_target() { set_target(nullptr); }
  // A request to quit that came another way (the window closed): the grace period runs from here.
  void quit_requested();
  // The program has ended: the grace period no longer applies (signals are still read and dropped).
  void program_finished();

 private:
  void watch();
  void poke();

  const char* name_;
  std::int64_t grace_ns_;
  int signals_ = -1;  // signalfd
  int poke_ = -1;     // eventfd: something below changed
  std::atomic<bool> stopping_{false};
  std::atomic<bool> quit_{false};
  std::atomic<bool> finished_{false};
  std::mutex target_mutex_;
  std::function<void()> target_;
  bool signalled_ = false;  // under target_mutex_
  std::thread thread_;
};

}  // namespace sdl2_platform
