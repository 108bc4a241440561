// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual backend: a machine with no window, no sound card and no real time. Its clock moves only when
// the program waits, and then exactly to the next thing that can end the wait (the deadline, a tone-unit
// boundary of the sound source, a scheduled key), pulling exactly the samples that time covers. Runs are
// exact and reproducible; tests and offline rendering drive the real program code through it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "services/platform.h"

namespace virtual_platform {

using services::KeyEvent;

// The program waits for something that can never come: no deadline, no sound playing, no event scheduled,
// and the idle hook typed nothing.
class Stalled : public std::runtime_error {
 public:
  Stalled() : std::runtime_error("the program waits for a key and none is left to type") {}
};

// What the keyboard watcher and the window report, as the virtual backend can deliver it.
using Event = services::InputEvent;

class VirtualPlatform final : public services::Platform {
 public:
  static constexpr int kSampleRate = 48000;

  // `start_ns_since_midnight`: the time of day at which the run starts.
  explicit VirtualPlatform(std::int64_t start_ns_since_midnight = 0);

  // services::Platform
  void attach(services::PlatformEvents& events) override { events_ = &events; }
  void detach() override { events_ = nullptr; }
  void show_screen(const services::Framebuffer& frame) override;
  void hide_screen() override { screen_shown_ = false; }
  // The frame is read on the program's own thread (by tests and the renderer), so drawing takes no lock.
  bool shows_from_another_thread() const override { return false; }
  services::SoundFormat start_sound(services::SoundSource& source) override;
  void stop_sound() override;
  std::int64_t monotonic_ns() override { return now_ns_; }
  std::int64_t ns_since_midnight() override;
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override;

  // An event reported at once, as the keyboard watcher or the window would report it.
  void report(Event event);
  void type_key(KeyEvent key) { report(Event::typed(key)); }
  void type_character(char c) { report(Event::typed(c)); }
  // An event reported when the virtual clock reaches `time_ns` (monotonic); events due at the same time
  // arrive in the order scheduled.
  void report_at(std::int64_t time_ns, Event event);
  void type_key_at(std::int64_t time_ns, KeyEvent key) { report_at(time_ns, Event::typed(key)); }

  // Called when a wait has nothing left that could end it; it may type keys. If the wait still cannot end,
  // wait() throws Stalled.
  std::function<void()> on_idle;
  // Receives the sound as it is made (mono, kSampleRate). Without it, time passes without making samples.
  std::function<void(const float* samples, std::int64_t count)> on_samples;

  std::int64_t now_ns() const { return now_ns_; }
  // Moves the clock forward to `time_ns` (not back), delivering scheduled keys and pulling sound on the way.
  void advance_to(std::int64_t time_ns);
  bool screen_shown() const { return screen_shown_; }
  const services::Framebuffer* shown_frame() const { return frame_; }
  bool sound_started() const { return source_ != nullptr; }
  std::int64_t frames_pulled() const { return frames_pulled_; }

 private:
  void pull_sound_until(std::int64_t time_ns);
  void deliver_due_events();
  std::int64_t time_of_frame(std::int64_t frame) const;

  services::PlatformEvents* events_ = nullptr;
  std::int64_t start_tod_ns_;
  std::int64_t now_ns_ = 0;
  bool screen_shown_ = false;
  const services::Framebuffer* frame_ = nullptr;
  services::SoundSource* source_ = nullptr;
  std::int64_t sound_origin_ns_ = 0;  // when the source started
  std::int64_t frames_pulled_ = 0;
  std::multimap<std::int64_t, Event> scheduled_;
  std::vector<float> sample_buffer_;
};

}  // namespace virtual_platform
