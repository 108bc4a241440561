// SPDX-License-Identifier: GPL-2.0-or-later
// A clock set to a time of day (--ticks). Until the program's first key it moves as the offline renderer's
// virtual clock does: only while the program waits, by the wait's own time when the wait has a deadline,
// and by the sound played during it when only a key can end it; time spent computing or waiting for the
// user does not count. The seed, read from the clock right after that key, is then the one the renderer
// makes from the same start, however long the user takes. From the first key on it runs in real time.
#pragma once

#include <atomic>
#include <cstdint>

#include "services/platform.h"

namespace session {

class RenderPacedClock {
 public:
  explicit RenderPacedClock(std::int64_t start_ns) : start_ns_(start_ns) {}

  // Program thread.
  std::int64_t ns_since_midnight(std::int64_t now_ns) const;
  void wait_begins(bool has_deadline, std::int64_t now_ns);
  void wait_ends(std::int64_t now_ns);

  // Sound device's thread: `frames` were pulled at `rate`; `sounding`: the source had something to play.
  void pulled(std::int64_t frames, int rate, bool sounding) noexcept;
  // Event loop: a key arrived at `now_ns` (monotonic).
  void key_arrived(std::int64_t now_ns) noexcept;

 private:
  const std::int64_t start_ns_;
  std::int64_t counted_ns_ = 0;     // the clock's advance while it moves as the renderer's
  std::int64_t real_from_ns_ = -1;  // monotonic ns from which it runs in real time; -1: not yet
  // The wait under way.
  bool wait_has_deadline_ = false;
  std::int64_t wait_start_ns_ = 0;
  std::int64_t wait_start_sound_ns_ = 0;

  std::atomic<std::int64_t> sound_ns_{0};       // time of the sound pulled while something played
  std::atomic<std::int64_t> first_key_ns_{-1};  // when the first key arrived; -1: none yet
};

// The sound source as the device pulls it, telling the clock after each pull whether it had anything to play.
class SoundTimeReporter final : public services::SoundSource {
 public:
  SoundTimeReporter(services::SoundSource& inner, RenderPacedClock& clock) : inner_(inner), clock_(clock) {}
  void prepare(int sample_rate) noexcept override {
    rate_ = sample_rate;
    inner_.prepare(sample_rate);
  }
  void render(float* out, std::int64_t frames) noexcept override;
  std::int64_t frames_to_next_change() const noexcept override { return inner_.frames_to_next_change(); }
  bool settled() const noexcept override { return inner_.settled(); }

 private:
  services::SoundSource& inner_;
  RenderPacedClock& clock_;
  int rate_ = 48000;
};

}  // namespace session
