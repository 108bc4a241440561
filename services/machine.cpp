#include "services/machine.h"

#include <cstdio>

namespace services {

namespace {
thread_local Machine* current_machine = nullptr;
}

RunTimeError::RunTimeError(int number) : std::runtime_error(run_time_error_text(number)), number_(number) {}

const char* run_time_error_text(int number) {
  switch (number) {
    case 5:
      return "Illegal function call";
    case 11:
      return "Division by zero";
    default:
      return "Run-time error";
  }
}

void run_time_error(int number) {
  throw RunTimeError(number);
}

Machine::Machine(Platform& p) : platform(p) {
  platform.attach(*this);
}

Machine::~Machine() = default;

void Machine::key_typed(KeyEvent key) {
  keyboard.add_key(key);
}
void Machine::key_down() {
  keyboard.note_key_down();
}
void Machine::break_pressed() {
  keyboard.note_break();
}
void Machine::quit_requested() {
  quit_.store(true, std::memory_order_release);
}

void Machine::wait(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  if (ending_) {
    platform.wait(ready, deadline_ns);
    return;
  }
  platform.wait([&] { return quit_.load(std::memory_order_acquire) || ready(); }, deadline_ns);
  check_quit();
}

void Machine::check_quit() {
  if (!ending_ && quit_.load(std::memory_order_acquire)) end_program();
}

Machine& machine() {
  if (current_machine == nullptr) throw std::logic_error("no machine is running on this thread");
  return *current_machine;
}

MachineScope::MachineScope(Machine& m) : previous_(current_machine) {
  current_machine = &m;
}
MachineScope::~MachineScope() {
  current_machine = previous_;
}

int run_program_on(Machine& m, const char* name, void (*program)()) {
  MachineScope scope(m);
  try {
    program();
  } catch (const ProgramEnd&) {
    return 0;
  } catch (const RunTimeError& error) {
    m.platform.stop_sound();
    m.platform.hide_screen();
    std::fprintf(stderr, "%s: run-time error %d: %s\n", name, error.number(), error.what());
    return 1;
  }
  // The programs never return; a program that does has simply ended.
  m.platform.stop_sound();
  m.platform.hide_screen();
  return 0;
}

}  // namespace services
