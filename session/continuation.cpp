// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/continuation.h"

#include "services/clock_random.h"
#include "services/sound.h"

namespace session {

namespace {

// For a run nothing else watches.
class NoObserver final : public services::RunObserver {
 public:
  void key_taken(services::KeyEvent) override {}
  void break_taken() override {}
  void step_begins() override {}
  bool wants_attention() const override { return false; }
  void at_key_wait() override {}
};

}  // namespace

Continuation continuation_of(const recipes::Recipe& recipe, const ProgramInfo& program) {
  Continuation continuation{recipe.keys, recipe.end_step(), false};
  std::vector<recipes::TimedKey>& keys = continuation.keys;
  if (!recipe.steps) return continuation;
  const std::size_t n = keys.size();
  const auto at_end = [&](std::size_t i) { return keys[i].at == *recipe.steps; };
  const auto is_break = [&](std::size_t i) { return keys[i].key.kind == recipes::Key::Kind::ctrl_break; };
  std::size_t cut = n;
  if (n >= 1 && at_end(n - 1) && is_break(n - 1)) {
    cut = n - 1;
  } else if (n >= 2 && at_end(n - 2) && is_break(n - 2)) {
    cut = n - 2;  // the key after the break is the one it dropped
  } else if (n >= 1 && at_end(n - 1) && *recipe.steps > 0 &&
             recipes::key_named(program.end_key) == keys[n - 1].key) {
    cut = n - 1;  // at the help screen any key only ends the wait
  }
  continuation.ended = cut < n;
  keys.resize(cut);
  return continuation;
}

ContinuingPlatform::ContinuingPlatform(services::Platform& live, const recipes::Recipe& recipe,
                                       const ProgramInfo& program)
    : live_(live),
      virtual_(services::tick_start_ns(recipe.ticks)),
      continuation_(continuation_of(recipe, program)),
      typist_(continuation_.keys, [this](const services::InputEvent& key) { virtual_.report(key); }) {
  // The first wait that only a key can end is the help screen's: its keys are typed there. Another such
  // wait with nothing left to type is where the session was (linecanvas waiting after a picture): the run
  // goes live there, in the middle of that wait.
  virtual_.on_idle = [this] {
    if (help_typed_) return;
    help_typed_ = true;
    typist_.type_at(0);
  };
}

void ContinuingPlatform::watch(services::Machine& machine) {
  static NoObserver nobody;
  inner_ = machine.observer != nullptr ? machine.observer : &nobody;
  machine.observer = this;
}

void ContinuingPlatform::step_begins() {
  inner_->step_begins();
  if (!catching_up()) return;
  ++step_;
  if (step_ > continuation_.end_step) {
    go_live();
    return;
  }
  typist_.type_at(step_);
}

// On the program's thread, between two of its steps or inside a wait for a key.
void ContinuingPlatform::go_live() {
  // The tones still queued play out in virtual time; the live device starts with the next tone, in its own
  // format.
  services::finish_sound();
  time_of_day_ns_ = virtual_.ns_since_midnight();
  live_from_ns_ = live_.monotonic_ns();
  monotonic_offset_ns_ = virtual_.now_ns() - live_from_ns_;
  catching_up_.store(false, std::memory_order_release);
  if (frame_ != nullptr && virtual_.screen_shown()) live_.show_screen(*frame_);
}

std::int64_t ContinuingPlatform::live_deadline(std::int64_t deadline_ns) const {
  return deadline_ns == services::kNoDeadline ? deadline_ns : deadline_ns - monotonic_offset_ns_;
}

void ContinuingPlatform::attach(services::PlatformEvents& events) {
  virtual_.attach(events);
  gate_.events = &events;
  live_.attach(gate_);
}

void ContinuingPlatform::detach() {
  live_.detach();
  gate_.events = nullptr;
  virtual_.detach();
}

void ContinuingPlatform::show_screen(const services::Framebuffer& frame) {
  frame_ = &frame;
  if (catching_up())
    virtual_.show_screen(frame);
  else
    live_.show_screen(frame);
}

void ContinuingPlatform::hide_screen() {
  if (catching_up())
    virtual_.hide_screen();
  else
    live_.hide_screen();
}

services::SoundFormat ContinuingPlatform::start_sound(services::SoundSource& source) {
  return catching_up() ? virtual_.start_sound(source) : live_.start_sound(source);
}

void ContinuingPlatform::stop_sound() {
  if (catching_up())
    virtual_.stop_sound();
  else
    live_.stop_sound();
}

std::int64_t ContinuingPlatform::monotonic_ns() {
  return catching_up() ? virtual_.now_ns() : live_.monotonic_ns() + monotonic_offset_ns_;
}

std::int64_t ContinuingPlatform::ns_since_midnight() {
  if (catching_up()) return virtual_.ns_since_midnight();
  return (time_of_day_ns_ + live_.monotonic_ns() - live_from_ns_) % services::kNanosPerDay;
}

bool ContinuingPlatform::waited_catching_up(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  if (!catching_up()) return false;
  try {
    virtual_.wait(ready, deadline_ns);
    return true;
  } catch (const virtual_platform::Stalled&) {
    go_live();
    return false;
  }
}

void ContinuingPlatform::wait(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  if (!waited_catching_up(ready, deadline_ns)) live_.wait(ready, live_deadline(deadline_ns));
}

void ContinuingPlatform::wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  if (!waited_catching_up(ready, deadline_ns)) live_.wait_for_input(ready, live_deadline(deadline_ns));
}

void ContinuingPlatform::sound_wanted() {
  if (catching_up())
    virtual_.sound_wanted();
  else
    live_.sound_wanted();
}

void ContinuingPlatform::program_busy() {
  if (!catching_up()) live_.program_busy();
}

}  // namespace session
