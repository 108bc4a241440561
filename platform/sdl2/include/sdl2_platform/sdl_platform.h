// The real machine's side of the seam: time from the system clocks, waits that sleep on a wake sequence,
// the sound device, and the screen requests that the window's event loop carries out on the main thread.
// The program's thread calls the Platform operations; the event loop and the sound device report through
// events(), which passes each report to the machine and then wakes the program.
#pragma once

#include <SDL.h>

#include <atomic>
#include <optional>

#include "sdl2_platform/sdl_sound.h"
#include "sdl2_platform/set_clock.h"
#include "sdl2_platform/wake_sequence.h"
#include "services/platform.h"
#include "services/speaker_voice.h"

namespace sdl2_platform {

class SdlPlatform final : public services::Platform {
 public:
  // `screen_event`: an SDL user event type; show_screen and hide_screen push one so that the event loop
  // looks at the screen request at once. 0: push nothing.
  SdlPlatform(const char* name, Uint32 screen_event);

  // Before the program starts: the clock reads `ns` since midnight and moves on from there as SetClock says;
  // the sound is heard in `voice` at `volume_percent`.
  void start_clock_at(std::int64_t ns) { set_clock_.emplace(ns); }
  void set_voice(services::Voice voice, int volume_percent) {
    voice_ = voice;
    volume_ = volume_percent;
  }

  // services::Platform, from the program's thread.
  void attach(services::PlatformEvents& events) override {
    machine_.store(&events, std::memory_order_release);
  }
  void detach() override { machine_.store(nullptr, std::memory_order_release); }
  void show_screen(const services::Framebuffer& frame) override;
  void hide_screen() override;
  services::SoundFormat start_sound(services::SoundSource& source) override;
  void stop_sound() override;
  std::int64_t monotonic_ns() override;
  std::int64_t ns_since_midnight() override;
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override;

  // Reports to the machine that wake the program after each; any thread.
  services::PlatformEvents& events() { return waking_events_; }
  // Async-signal-safe: a quit request from a signal handler.
  void request_quit_from_signal() noexcept;
  // The frame the program wants shown, or null while the screen is closed; read by the event loop.
  const services::Framebuffer* wanted_screen() const {
    return wanted_screen_.load(std::memory_order_acquire);
  }
  WakeSequence& wake_sequence() { return wake_; }

 private:
  class WakingEvents final : public services::PlatformEvents {
   public:
    explicit WakingEvents(SdlPlatform& platform) : platform_(platform) {}
    void key_typed(services::KeyEvent key) override;
    void key_down() override;
    void break_pressed() override;
    void quit_requested() override;

   private:
    SdlPlatform& platform_;
  };

  void push_screen_event();

  Uint32 screen_event_;
  services::PlatformEvents* machine() const { return machine_.load(std::memory_order_acquire); }

  std::atomic<services::PlatformEvents*> machine_{nullptr};
  WakingEvents waking_events_{*this};
  WakeSequence wake_;
  SoundOutput sound_;
  std::atomic<const services::Framebuffer*> wanted_screen_{nullptr};
  std::optional<SetClock> set_clock_;
  services::Voice voice_ = services::Voice::clean;
  int volume_ = 100;
  std::optional<services::VoicedSource> voiced_;
  std::optional<SoundTimeReporter> reporter_;
};

}  // namespace sdl2_platform
