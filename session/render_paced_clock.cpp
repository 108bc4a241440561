// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/render_paced_clock.h"

namespace session {

std::int64_t RenderPacedClock::ns_since_midnight(std::int64_t now_ns) const {
  // Until a key ends a wait, only counted_ns_ moves the clock; after that, the real time since
  // real_from_ns_ is added. With start 1 s, counted 2 s and 3 s since real_from_ns_, the clock
  // reads 6 s.
  const std::int64_t advance = counted_ns_ + (real_from_ns_ >= 0 ? now_ns - real_from_ns_ : 0);
  // Wraps back to zero at midnight.
  return (start_ns_ + advance) % services::kNanosPerDay;
}

void RenderPacedClock::wait_begins(bool has_deadline, std::int64_t now_ns) {
  wait_has_deadline_ = has_deadline;
  wait_start_ns_ = now_ns;
  // The sound total is sampled here, so wait_ends counts only the sound pulled during this wait.
  wait_start_sound_ns_ = sound_ns_.load(std::memory_order_acquire);
}

void RenderPacedClock::wait_ends(std::int64_t now_ns) {
  // Once the clock is in real time, counted_ns_ stays frozen and later waits add nothing.
  if (real_from_ns_ >= 0) return;
  counted_ns_ += wait_has_deadline_ ? now_ns - wait_start_ns_
                                    : sound_ns_.load(std::memory_order_acquire) - wait_start_sound_ns_;
  // A key that came during the wait ended it (one typed before a wait does not end it): real time from now.
  const std::int64_t key = first_key_ns_.load(std::memory_order_acquire);
  if (key >= wait_start_ns_) real_from_ns_ = now_ns;
}

void RenderPacedClock::pulled(std::int64_t frames, int rate, bool sounding) noexcept {
  // Silence adds nothing, so a key-only wait with nothing playing leaves the clock still; the rate
  // check also keeps the division below from dividing by zero.
  if (!sounding || rate <= 0) return;
  // 480 frames at 48000 Hz add 10 ms.
  sound_ns_.fetch_add(frames * services::kNanosPerSecond / rate, std::memory_order_release);
}

void RenderPacedClock::key_arrived(std::int64_t now_ns) noexcept {
  std::int64_t none = -1;
  // The exchange succeeds only while the value is still -1, so later keys never move the recorded
  // first key.
  first_key_ns_.compare_exchange_strong(none, now_ns, std::memory_order_acq_rel);
}

void SoundTimeReporter::render(float* out, std::int64_t frames) noexcept {
  // This is read before the pull, so the answer describes the frames about to be rendered; a
  // negative count means nothing was playing.
  const bool sounding = inner_.frames_to_next_change() >= 0;
  inner_.render(out, frames);
  clock_.pulled(frames, rate_, sounding);
}

}  // namespace session
