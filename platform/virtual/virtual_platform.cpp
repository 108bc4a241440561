#include "virtual_platform/virtual_platform.h"

#include <algorithm>

namespace virtual_platform {

namespace {
constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::int64_t kNanosPerDay = 86400 * kNanosPerSecond;
}  // namespace

VirtualPlatform::VirtualPlatform(std::int64_t start_ns_since_midnight)
    : start_tod_ns_(start_ns_since_midnight) {}

void VirtualPlatform::show_screen(const services::Framebuffer& frame) {
  frame_ = &frame;
  screen_shown_ = true;
}

services::SoundFormat VirtualPlatform::start_sound(services::SoundSource& source) {
  source_ = &source;
  sound_origin_ns_ = now_ns_;
  frames_pulled_ = 0;
  return {kSampleRate, 0};
}

void VirtualPlatform::stop_sound() {
  source_ = nullptr;
}

std::int64_t VirtualPlatform::ns_since_midnight() {
  return (start_tod_ns_ + now_ns_) % kNanosPerDay;
}

void VirtualPlatform::type_key(KeyEvent key) {
  if (events_) events_->key_typed(key);
}
void VirtualPlatform::press_modifier() {
  if (events_) events_->key_down();
}
void VirtualPlatform::press_break() {
  if (events_) events_->break_pressed();
}
void VirtualPlatform::request_quit() {
  if (events_) events_->quit_requested();
}
void VirtualPlatform::type_key_at(std::int64_t time_ns, KeyEvent key) {
  scheduled_keys_.emplace(time_ns, key);
}

// Frame k of the sound is due once the clock has reached the first whole nanosecond at or after k / rate.
std::int64_t VirtualPlatform::time_of_frame(std::int64_t frame) const {
  const __int128 ns = static_cast<__int128>(frame) * kNanosPerSecond;
  return sound_origin_ns_ + static_cast<std::int64_t>((ns + kSampleRate - 1) / kSampleRate);
}

void VirtualPlatform::pull_sound_until(std::int64_t time_ns) {
  if (source_ == nullptr) return;
  const std::int64_t due = static_cast<std::int64_t>(static_cast<__int128>(time_ns - sound_origin_ns_) *
                                                     kSampleRate / kNanosPerSecond);
  std::int64_t left = due - frames_pulled_;
  constexpr std::int64_t kChunk = 4096;
  while (left > 0) {
    const std::int64_t n = std::min(left, kChunk);
    if (on_samples) {
      sample_buffer_.resize(static_cast<std::size_t>(n));
      source_->render(sample_buffer_.data(), n);
      on_samples(sample_buffer_.data(), n);
    } else {
      source_->render(nullptr, n);
    }
    frames_pulled_ += n;
    left -= n;
  }
}

void VirtualPlatform::deliver_due_keys() {
  while (!scheduled_keys_.empty() && scheduled_keys_.begin()->first <= now_ns_) {
    const KeyEvent key = scheduled_keys_.begin()->second;
    scheduled_keys_.erase(scheduled_keys_.begin());
    type_key(key);
  }
}

void VirtualPlatform::advance_to(std::int64_t time_ns) {
  if (time_ns <= now_ns_) {
    deliver_due_keys();
    return;
  }
  // Keys scheduled on the way arrive at their own time, with the sound pulled up to that time.
  while (!scheduled_keys_.empty() && scheduled_keys_.begin()->first <= time_ns) {
    const std::int64_t key_time = std::max(now_ns_, scheduled_keys_.begin()->first);
    pull_sound_until(key_time);
    now_ns_ = key_time;
    deliver_due_keys();
  }
  pull_sound_until(time_ns);
  now_ns_ = time_ns;
}

void VirtualPlatform::wait(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  for (;;) {
    deliver_due_keys();
    if (ready() || now_ns_ >= deadline_ns) return;
    std::int64_t next = deadline_ns;
    if (source_ != nullptr) {
      const std::int64_t frames = source_->frames_to_next_change();
      if (frames >= 0)
        next = std::min(next, time_of_frame(frames_pulled_ + std::max<std::int64_t>(frames, 1)));
    }
    if (!scheduled_keys_.empty()) next = std::min(next, scheduled_keys_.begin()->first);
    if (next == services::kNoDeadline) {
      if (on_idle) on_idle();
      deliver_due_keys();
      if (ready()) return;
      if (scheduled_keys_.empty() && (source_ == nullptr || source_->frames_to_next_change() < 0))
        throw Stalled();
      continue;
    }
    advance_to(next);
  }
}

}  // namespace virtual_platform
