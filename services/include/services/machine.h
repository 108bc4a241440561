// SPDX-License-Identifier: GPL-2.0-or-later
// The machine a program runs on: the state of every service (screen, sound, keyboard, random generator),
// the platform beneath them, and the program's life: how it ends (end_program, a quit request, Ctrl+Break)
// and how a service stops it with a run-time error.
//
// Depends on: the seam (platform.h) and the services' state records (their headers, for the types only).
// It calls none of the services; the services reach their state through machine(), and the run (run.h)
// finishes the program once it has ended.
#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>

#include "services/clock_random.h"
#include "services/keyboard.h"
#include "services/platform.h"
#include "services/run_observer.h"
#include "services/run_time_error.h"
#include "services/screen.h"
#include "services/sound.h"

namespace services {

class DeferredPaint;

// Thrown when the program has ended: by end_program, by a quit request and by Ctrl+Break. Whoever runs the
// program catches it and finishes the run (finish_run in run.h): the queued tones play out, the display is
// given back, and the exit status is 0.
struct ProgramEnd {};

// Ends the program: nothing after it runs, and the run is finished with exit status 0.
[[noreturn]] void end_program();

class Machine final : public PlatformEvents {
 public:
  explicit Machine(Platform& platform);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Platform& platform;
  Framebuffer frame;
  ScreenState screen;
  SoundState sound;
  KeyboardState keyboard;
  RandomState random;
  // Watches the program's keys and steps; none by default. Set before the program starts.
  RunObserver* observer = nullptr;
  // Where the screen services put off their fills, for a run that looks only at its last picture; none by
  // default. Whoever sets it settles it before reading the frame.
  DeferredPaint* deferred_paint = nullptr;

  // PlatformEvents, called from the backend's threads.
  void key_typed(KeyEvent key) override;
  void key_down() override;
  void break_pressed() override;
  void quit_requested() override;

  // Blocks the program until `ready()` or the monotonic deadline. A quit request ends the program from
  // here unless the program is already ending.
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns = kNoDeadline);
  // The same for a `ready` that depends on no sound: keys, the break mark, the clock.
  void wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns = kNoDeadline);
  // Ends the program if a quit was requested; called by the drawing services so that a program that never
  // waits still ends promptly. A backend that shares the program's thread is told the program is busy.
  void check_quit() {
    if (busy_calls_) [[unlikely]]
      platform.program_busy();
    if (!ending_ && quit_.load(std::memory_order_acquire)) [[unlikely]]
      end_program();
  }
  // From now on waits finish what they wait for even when a quit is pending.
  void begin_ending() { ending_ = true; }
  bool ending() const { return ending_; }

 private:
  void wait_on(void (Platform::*platform_wait)(const std::function<bool()>&, std::int64_t),
               const std::function<bool()>& ready, std::int64_t deadline_ns);

  std::atomic<bool> quit_{false};
  bool ending_ = false;
  const bool busy_calls_;  // the platform shares the program's thread
};

namespace detail {
// Constant-initialised, so that reaching it needs no per-access initialisation check: every drawing call
// starts here.
extern constinit thread_local Machine* current_machine;
}  // namespace detail

// The machine of the program running on this thread.
inline Machine& machine() {
  Machine* m = detail::current_machine;
  if (m == nullptr) [[unlikely]]
    detail::no_machine();
  return *m;
}

// Makes `m` the machine of the calling thread for the scope's lifetime.
class MachineScope {
 public:
  explicit MachineScope(Machine& m);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

// If Ctrl+Break was pressed: clears the mark, drops one waiting key and ends the program. Called before a
// key is taken from the buffer and before text is written.
void act_on_break_mark();

}  // namespace services
