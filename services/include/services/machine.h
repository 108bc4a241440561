// The machine a program runs on: the state of every service (screen, sound, keyboard, random generator)
// and the platform beneath them. One Machine exists per program run; the services reach it through
// machine(), which a MachineScope sets for the program's thread.
#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "services/clock_random.h"
#include "services/keyboard.h"
#include "services/platform.h"
#include "services/screen.h"
#include "services/sound.h"

namespace services {

// Thrown by end_program once the program is over: the run ends with exit status 0.
struct ProgramEnd {};

// A run-time error: a service was given an argument it cannot take. Ends the program with a message.
class RunTimeError : public std::runtime_error {
 public:
  explicit RunTimeError(int number);
  int number() const { return number_; }

 private:
  int number_;
};

// "Illegal function call" for 5, "Division by zero" for 11.
const char* run_time_error_text(int number);
[[noreturn]] void run_time_error(int number);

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

  // PlatformEvents, called from the backend's threads.
  void key_typed(KeyEvent key) override;
  void key_down() override;
  void break_pressed() override;
  void quit_requested() override;

  // Blocks the program until `ready()` or the monotonic deadline. A quit request ends the program from
  // here, through end_program, unless the program is already ending.
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns = kNoDeadline);
  // Ends the program through end_program if a quit was requested; called by the drawing services so that a
  // program that never waits still ends promptly.
  void check_quit();
  // Set by end_program: from now on waits finish what they wait for even when a quit is pending.
  void begin_ending() { ending_ = true; }
  bool ending() const { return ending_; }

 private:
  std::atomic<bool> quit_{false};
  bool ending_ = false;
};

// The machine of the program running on this thread.
Machine& machine();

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

// Runs `program` (the help screen, then the endless loop) on `m` and turns the way it ended into an exit
// status: 0 after end_program, non-zero with a message on standard error after a run-time error.
int run_program_on(Machine& m, const char* name, void (*program)());

}  // namespace services
