#include "sdl2_platform/sdl_platform.h"

#include <time.h>

#include <algorithm>
#include <chrono>

namespace sdl2_platform {

SdlPlatform::SdlPlatform(const char* name, Uint32 screen_event)
    : screen_event_(screen_event), sound_(name, wake_) {}

void SdlPlatform::WakingEvents::key_typed(services::KeyEvent key) {
  if (platform_.set_clock_) platform_.set_clock_->key_arrived(monotonic_now_ns());
  if (services::PlatformEvents* m = platform_.machine()) m->key_typed(key);
  platform_.wake_.wake();
}
void SdlPlatform::WakingEvents::key_down() {
  if (platform_.set_clock_) platform_.set_clock_->key_arrived(monotonic_now_ns());
  if (services::PlatformEvents* m = platform_.machine()) m->key_down();
  platform_.wake_.wake();
}
void SdlPlatform::WakingEvents::break_pressed() {
  if (services::PlatformEvents* m = platform_.machine()) m->break_pressed();
  platform_.wake_.wake();
}
void SdlPlatform::WakingEvents::quit_requested() {
  if (services::PlatformEvents* m = platform_.machine()) m->quit_requested();
  platform_.wake_.wake();
}

void SdlPlatform::request_quit_from_signal() noexcept {
  // The machine only sets an atomic flag, and wake() is an atomic add and a futex call: both are safe here.
  if (services::PlatformEvents* m = machine()) m->quit_requested();
  wake_.wake();
}

void SdlPlatform::push_screen_event() {
  if (screen_event_ == 0) return;
  SDL_Event event{};
  event.type = screen_event_;
  SDL_PushEvent(&event);
}

void SdlPlatform::show_screen(const services::Framebuffer& frame) {
  wanted_screen_.store(&frame, std::memory_order_release);
  push_screen_event();
}

void SdlPlatform::hide_screen() {
  wanted_screen_.store(nullptr, std::memory_order_release);
  push_screen_event();
}

services::SoundFormat SdlPlatform::start_sound(services::SoundSource& source) {
  voiced_.emplace(source, voice_, volume_);
  if (!set_clock_) return sound_.start(*voiced_);
  reporter_.emplace(*voiced_, *set_clock_);
  return sound_.start(*reporter_);
}

void SdlPlatform::stop_sound() {
  sound_.stop();
}

// steady_clock is CLOCK_MONOTONIC here, the clock the wake sequence's deadlines are measured on.
std::int64_t SdlPlatform::monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t SdlPlatform::ns_since_midnight() {
  if (set_clock_) return set_clock_->ns_since_midnight(monotonic_ns());
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto whole = floor<seconds>(now);
  const time_t t = system_clock::to_time_t(whole);
  tm local{};
  localtime_r(&t, &local);
  const std::int64_t seconds_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  // A leap second (tm_sec 60) still belongs to the same day.
  return std::min<std::int64_t>(seconds_of_day, 86399) * 1000000000 +
         duration_cast<nanoseconds>(now - whole).count();
}

void SdlPlatform::wait(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  if (set_clock_) set_clock_->wait_begins(deadline_ns != services::kNoDeadline, monotonic_ns());
  wake_.wait(ready, deadline_ns);
  if (set_clock_) set_clock_->wait_ends(monotonic_ns());
}

}  // namespace sdl2_platform
