// SPDX-License-Identifier: GPL-2.0-or-later
// The real machine's side of the seam: time from the system clocks, waits that sleep on a wake sequence,
// the sound device, and the screen requests that the window's event loop carries out on the main thread.
// The program's thread calls the Platform operations. The event loop reports keys and quits through this
// platform's PlatformEvents, which pass each report to the attached machine and then wake the program.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <optional>

#include "sdl2_platform/sdl_pictures_awaiting_sound.h"
#include "sdl2_platform/sdl_sound.h"
#include "sdl2_platform/wake_sequence.h"
#include "services/platform.h"
#include "session/render_paced_clock.h"

namespace sdl2_platform {

class SdlPlatform final : public services::Platform, public services::PlatformEvents {
 public:
  // The codes of the SDL user event that wakes the event loop.
  enum LoopEvent : Sint32 {
    kScreenRequest,    // show_screen or hide_screen
    kProgramResumed,   // the program left a wait while the loop slept: it may draw from now on
    kProgramFinished,  // the program's thread is done
    kQuitSignal,       // a quit signal arrived
    kTitleChange,      // what the window's title says may have changed
  };

  // `loop_event`: an SDL user event type pushed to wake the event loop (see LoopEvent); 0: push nothing.
  SdlPlatform(const char* name, Uint32 loop_event);
  ~SdlPlatform() override;

  // Before the program starts: the clock reads `ns` since midnight and moves on from there as
  // RenderPacedClock says.
  void start_clock_at(std::int64_t ns) { set_clock_.emplace(ns); }
  // Each picture is shown when the sound queued with it is heard (the presenter asks next_picture()).
  void show_in_step_with_sound(bool on) { in_step_ = on; }

  // services::Platform, from the program's thread.
  void attach(services::PlatformEvents& events) override {
    machine_.store(&events, std::memory_order_release);
  }
  void detach() override { machine_.store(nullptr, std::memory_order_release); }
  void show_screen(const services::Framebuffer& frame) override;
  void hide_screen() override;
  services::SoundFormat start_sound(services::SoundSource& source) override;
  void stop_sound() override;
  void sound_wanted() override;
  std::int64_t monotonic_ns() override;
  std::int64_t ns_since_midnight() override;
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override;
  void wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns) override;

  // services::PlatformEvents, from the event loop: each report reaches the machine, then wakes the program.
  void key_typed(services::KeyEvent key) override;
  void key_down() override;
  void break_pressed() override;
  void quit_requested() override;

  // The frame the program wants shown, or null while the screen is closed; read by the event loop.
  const services::Framebuffer* wanted_screen() const {
    return wanted_screen_.load(std::memory_order_acquire);
  }
  // The event loop is about to sleep until its next event: true if it may, as the program sits in a wait
  // and so draws nothing; the program's leaving that wait then pushes kProgramResumed. Each call that
  // returned true is ended by loop_awake().
  bool loop_may_sleep();
  // Presenter: the picture to show now (a kept one, the live `frame`, or null for nothing new yet);
  // `next_ns` is lowered to when to look again if something is held back.
  const services::Framebuffer* next_picture(const services::Framebuffer& frame, std::int64_t now_ns,
                                            std::int64_t& next_ns);
  // Presenter: `picture` (from next_picture) was shown at `now_ns`. For bench/measure-sync:
  // CANVAS_SYNC_LOG=FILE gets a line per picture shown, "kept TIME ENTRY" for a picture kept with queue
  // entry ENTRY, "live TIME ENTRIES" for the live frame with ENTRIES entries queued by then.
  void presented(const services::Framebuffer& picture, std::int64_t now_ns);
  void loop_awake() { loop_asleep_.store(false, std::memory_order_seq_cst); }
  // Whether the program waits for a key with no time limit; each change pushes kTitleChange.
  bool waiting_for_key() const { return waiting_for_key_.load(std::memory_order_acquire); }

  void push_loop_event(LoopEvent code);
  // The run is over and the program's thread gone: the sound device and its subsystem end.
  void close_sound() { sound_.close(); }
  WakeSequence& wake_sequence() { return wake_; }

 private:
  void sleep(const std::function<bool()>& ready, std::int64_t deadline_ns, WakeSequence::Source sources);
  services::PlatformEvents* machine() const { return machine_.load(std::memory_order_acquire); }

  Uint32 loop_event_;
  std::atomic<services::PlatformEvents*> machine_{nullptr};
  WakeSequence wake_;
  SoundOutput sound_;
  std::atomic<const services::Framebuffer*> wanted_screen_{nullptr};
  std::atomic<bool> program_waiting_{false};
  std::atomic<bool> loop_asleep_{false};
  std::atomic<bool> waiting_for_key_{false};
  std::optional<session::RenderPacedClock> set_clock_;
  std::optional<session::SoundTimeReporter> reporter_;
  bool in_step_ = false;
  SdlPicturesAwaitingSound awaiting_sound_;
  std::atomic<const services::SoundSource*> played_{nullptr};  // the program's own source, for its entries
  // sound_wanted() calls since start_sound: the sequence of the next entry. Written by the program's
  // thread, read by the presenter's log.
  std::atomic<std::uint64_t> wanted_{0};
  std::FILE* sync_log_ = nullptr;
};

}  // namespace sdl2_platform
