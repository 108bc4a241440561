// SPDX-License-Identifier: GPL-2.0-or-later
#include "virtual_platform/virtual_platform.h"

#include <algorithm>

namespace virtual_platform {

using services::kNanosPerDay;
using services::kNanosPerSecond;

// The run's time of day is this offset plus the virtual clock, which starts at zero.
VirtualPlatform::VirtualPlatform(std::int64_t start_ns_since_midnight)
    : start_tod_ns_(start_ns_since_midnight) {}

void VirtualPlatform::show_screen(const services::Framebuffer& frame) {
  frame_ = &frame;
  screen_shown_ = true;
}

services::SoundFormat VirtualPlatform::start_sound(services::SoundSource& source) {
  source.prepare(kSampleRate);
  source_ = &source;
  // The sound's frame clock starts at the current virtual time, and frames_pulled_ restarts at
  // zero, so time_of_frame and pull_sound_until count this source's frames from here.
  sound_origin_ns_ = now_ns_;
  frames_pulled_ = 0;
  return {kSampleRate, 0};
}

void VirtualPlatform::stop_sound() {
  source_ = nullptr;
}

std::int64_t VirtualPlatform::ns_since_midnight() {
  // The sum wraps at a day: a start one second before midnight, two seconds into the run, reads
  // one second past midnight.
  return (start_tod_ns_ + now_ns_) % kNanosPerDay;
}

void VirtualPlatform::report(Event event) {
  // Without an attached program (before attach or after detach), an event is dropped, not kept for
  // later.
  if (events_ == nullptr) return;
  switch (event.kind) {
    case Event::Kind::key:
      events_->key_typed(event.key);
      break;
    case Event::Kind::modifier:
      events_->key_down();
      break;
    case Event::Kind::ctrl_break:
      events_->break_pressed();
      break;
    case Event::Kind::quit:
      events_->quit_requested();
      break;
  }
}

void VirtualPlatform::report_at(std::int64_t time_ns, Event event) {
  scheduled_.emplace(time_ns, event);
}

// Frame k of the sound is due once the clock has reached the first whole nanosecond at or after k / rate.
std::int64_t VirtualPlatform::time_of_frame(std::int64_t frame) const {
  // The 128-bit product keeps frame × 10^9 from overflowing 64 bits on long runs.
  const services::Int128 ns = static_cast<services::Int128>(frame) * kNanosPerSecond;
  // Rounds up: at 48000 Hz frame 1 falls at 20833.33 ns, so it is due at 20834 ns after the
  // origin.
  return sound_origin_ns_ + static_cast<std::int64_t>((ns + kSampleRate - 1) / kSampleRate);
}

void VirtualPlatform::pull_sound_until(std::int64_t time_ns) {
  if (source_ == nullptr) return;
  const std::int64_t due = static_cast<std::int64_t>(
      static_cast<services::Int128>(time_ns - sound_origin_ns_) * kSampleRate / kNanosPerSecond);
  std::int64_t left = due - frames_pulled_;
  if (left <= 0) return;
  if (!on_samples) {  // nobody listens: the source steps over the whole stretch at once
    source_->render(nullptr, left);
    frames_pulled_ += left;
    return;
  }
  // Chunks keep sample_buffer_ at most 4096 floats, however long the stretch.
  constexpr std::int64_t kChunk = 4096;
  while (left > 0) {
    const std::int64_t n = std::min(left, kChunk);
    sample_buffer_.resize(static_cast<std::size_t>(n));
    source_->render(sample_buffer_.data(), n);
    on_samples(sample_buffer_.data(), n);
    frames_pulled_ += n;
    left -= n;
  }
}

void VirtualPlatform::deliver_due_events() {
  while (!scheduled_.empty() && scheduled_.begin()->first <= now_ns_) {
    // The event is copied out before its node is erased; the multimap orders by time and keeps
    // equal times in insertion order.
    const Event event = scheduled_.begin()->second;
    scheduled_.erase(scheduled_.begin());
    report(event);
  }
}

void VirtualPlatform::advance_to(std::int64_t time_ns) {
  // A time not ahead of the clock moves nothing, but events already due are still delivered.
  if (time_ns <= now_ns_) {
    deliver_due_events();
    return;
  }
  // Events scheduled on the way arrive at their own time, with the sound pulled up to that time.
  while (!scheduled_.empty() && scheduled_.begin()->first <= time_ns) {
    // An event scheduled in the past is delivered at the current time, so the clock never goes
    // back.
    const std::int64_t key_time = std::max(now_ns_, scheduled_.begin()->first);
    pull_sound_until(key_time);
    now_ns_ = key_time;
    deliver_due_events();
  }
  pull_sound_until(time_ns);
  now_ns_ = time_ns;
}

void VirtualPlatform::wait(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  for (;;) {
    deliver_due_events();
    if (ready() || now_ns_ >= deadline_ns) return;
    std::int64_t next = deadline_ns;
    if (source_ != nullptr) {
      const std::int64_t frames = source_->frames_to_next_change();
      if (frames >= 0)
        next = std::min(next, time_of_frame(frames_pulled_ + std::max<std::int64_t>(frames, 1)));
    }
    if (!scheduled_.empty()) next = std::min(next, scheduled_.begin()->first);
    // Nothing lowered the deadline: no sound change and no scheduled event can end this wait.
    if (next == services::kNoDeadline) {
      if (on_idle) on_idle();
      deliver_due_events();
      if (ready()) return;
      // on_idle may have scheduled events; only when nothing at all can end the wait does it
      // throw.
      if (scheduled_.empty() && (source_ == nullptr || source_->frames_to_next_change() < 0)) throw Stalled();
      continue;
    }
    advance_to(next);
  }
}

}  // namespace virtual_platform
