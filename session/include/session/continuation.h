// SPDX-License-Identifier: GPL-2.0-or-later
// Carrying a kept session on: the program runs on the virtual backend, with the recipe's keys typed where a
// replay types them, until it has caught up with the session's last step; then the live backend takes over
// (the screen, the sound, the keys, the clock going on from the reading it had reached). The desktop's
// --continue runs on it; the page's "Continue live" types the same keys with the same typist over the
// page's own catching-up clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "recipe/keys.h"
#include "recipe/recipe.h"
#include "services/machine.h"
#include "services/platform.h"
#include "services/run_observer.h"
#include "session/key_typist.h"
#include "session/programs.h"
#include "virtual_platform/virtual_platform.h"

namespace session {

// What catching up with `recipe` types, and up to where.
struct Continuation {
  std::vector<recipes::TimedKey> keys;
  int end_step = 0;  // the last step (or picture) caught up with; the next one runs live
  // The recording ended with the key that ends the program (or Ctrl+Break), which is left out: the session
  // goes on from just before it.
  bool ended = false;
};
Continuation continuation_of(const recipes::Recipe& recipe, const ProgramInfo& program);

// The platform a continued session runs on: the virtual backend until the session has caught up, the live
// one after. Before the program starts, watch() the machine built on it.
class ContinuingPlatform final : public services::Platform, private services::RunObserver {
 public:
  ContinuingPlatform(services::Platform& live, const recipes::Recipe& recipe, const ProgramInfo& program);

  // Counts the steps of `machine`'s program, passing them on to the observer it has now.
  void watch(services::Machine& machine);
  const Continuation& continuation() const { return continuation_; }
  // Any thread: whether the run is still catching up (the live backend shows nothing yet).
  bool catching_up() const { return catching_up_.load(std::memory_order_acquire); }

  // services::Platform
  void attach(services::PlatformEvents& events) override;
  void detach() override;
  void show_screen(const services::Framebuffer& frame) override;
  void hide_screen() override;
  bool shows_from_another_thread() const override { return live_.shows_from_another_thread(); }
  services::SoundFormat start_sound(services::SoundSource& source) override;
  void stop_sound() override;
  std::int64_t monotonic_ns() override;
  std::int64_t ns_since_midnight() override;
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override;
  void sound_wanted() override;
  void wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns) override;
  bool shares_program_thread() const override { return live_.shares_program_thread(); }
  void program_busy() override;

 private:
  // The live backend's reports: a quit request always reaches the machine, keys only once the run is live
  // (until then the recipe types the keys).
  class Gate final : public services::PlatformEvents {
   public:
    explicit Gate(const std::atomic<bool>& catching_up) : catching_up_(catching_up) {}
    void key_typed(services::KeyEvent key) override {
      if (open()) events->key_typed(key);
    }
    void key_down() override {
      if (open()) events->key_down();
    }
    void break_pressed() override {
      if (open()) events->break_pressed();
    }
    void quit_requested() override {
      if (events != nullptr) events->quit_requested();
    }
    services::PlatformEvents* events = nullptr;

   private:
    bool open() const { return events != nullptr && !catching_up_.load(std::memory_order_acquire); }
    const std::atomic<bool>& catching_up_;
  };

  // services::RunObserver
  void key_taken(services::KeyEvent key) override { inner_->key_taken(key); }
  void break_taken() override { inner_->break_taken(); }
  void step_begins() override;
  bool wants_attention() const override { return inner_->wants_attention(); }
  void at_key_wait() override { inner_->at_key_wait(); }

  void go_live();
  // While catching up, the wait in virtual time; true if it ended there, false once the program waits
  // with no key left to type and the live backend has taken over.
  bool waited_catching_up(const std::function<bool()>& ready, std::int64_t deadline_ns);
  std::int64_t live_deadline(std::int64_t deadline_ns) const;

  services::Platform& live_;
  virtual_platform::VirtualPlatform virtual_;
  Continuation continuation_;
  KeyTypist typist_;
  services::RunObserver* inner_ = nullptr;
  std::atomic<bool> catching_up_{true};
  Gate gate_{catching_up_};
  const services::Framebuffer* frame_ = nullptr;
  int step_ = 0;  // the step under way while catching up; 0: the help screen
  bool help_typed_ = false;
  // Once live: this platform's monotonic clock less the live one's, and the time of day it had reached.
  std::int64_t monotonic_offset_ns_ = 0;
  std::int64_t live_from_ns_ = 0;
  std::int64_t time_of_day_ns_ = 0;
};

}  // namespace session
