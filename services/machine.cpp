// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/machine.h"

namespace services {

namespace detail {
constinit thread_local Machine* current_machine = nullptr;
constinit thread_local RandomState* current_random = nullptr;

void no_machine() {
  throw std::logic_error("no machine is running on this thread");
}
}  // namespace detail

using detail::current_machine;
using detail::current_random;

Machine::Machine(Platform& p) : platform(p), busy_calls_(p.shares_program_thread()) {
  frame.shared = platform.shows_from_another_thread();
  platform.attach(*this);
}

Machine::~Machine() {
  platform.detach();
}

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
  wait_on(&Platform::wait, ready, deadline_ns);
}

void Machine::wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  wait_on(&Platform::wait_for_input, ready, deadline_ns);
}

// While the machine is ending, the wait is passed through unchanged, so a quit request neither
// wakes it nor stops the ending's own waits. Otherwise a quit request also satisfies the wait, and
// check_quit acts on it once the platform returns.
void Machine::wait_on(void (Platform::*platform_wait)(const std::function<bool()>&, std::int64_t),
                      const std::function<bool()>& ready, std::int64_t deadline_ns) {
  if (ending_) {
    (platform.*platform_wait)(ready, deadline_ns);
    return;
  }
  (platform.*platform_wait)([&] { return quit_.load(std::memory_order_acquire) || ready(); }, deadline_ns);
  check_quit();
}

// The outer scope's machine is kept so that scopes can nest; the destructor restores it together
// with its random state, or null when there was none.
MachineScope::MachineScope(Machine& m) : previous_(current_machine) {
  current_machine = &m;
  current_random = &m.random;
}
MachineScope::~MachineScope() {
  current_machine = previous_;
  current_random = previous_ != nullptr ? &previous_->random : nullptr;
}

// begin_ending comes before the throw, so waits made while the program unwinds ignore quit
// requests.
void end_program() {
  machine().begin_ending();
  throw ProgramEnd{};
}

void act_on_break_mark() {
  Machine& m = machine();
  KeyboardState& keyboard = m.keyboard;
  // take_break clears the mark. The key dropped with it is reported after break_taken, keeping the
  // observer's order.
  if (!keyboard.take_break()) return;
  const std::optional<KeyEvent> dropped = keyboard.take_key();
  if (m.observer != nullptr) {
    m.observer->break_taken();
    if (dropped) m.observer->key_taken(*dropped);
  }
  end_program();
}

void begin_step() {
  if (RunObserver* observer = machine().observer) observer->step_begins();
}

}  // namespace services
