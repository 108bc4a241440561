// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/sdl_platform.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace sdl2_platform {

SdlPlatform::SdlPlatform(const char* name, Uint32 loop_event)
    : loop_event_(loop_event), sound_(name, wake_) {}

SdlPlatform::~SdlPlatform() {
  if (sync_log_ != nullptr) std::fclose(sync_log_);
}

void SdlPlatform::key_typed(services::KeyEvent key) {
  // When set_clock_ is present, it learns of each key's arrival time before the machine sees the
  // key.
  if (set_clock_) set_clock_->key_arrived(monotonic_now_ns());
  if (services::PlatformEvents* m = machine()) m->key_typed(key);
  // The wake comes after the machine has the event, so the woken program's ready() check can see
  // it. It is sent even when no machine is attached.
  wake_.wake(WakeSequence::kInput);
}
void SdlPlatform::key_down() {
  if (set_clock_) set_clock_->key_arrived(monotonic_now_ns());
  if (services::PlatformEvents* m = machine()) m->key_down();
  wake_.wake(WakeSequence::kInput);
}
void SdlPlatform::break_pressed() {
  if (services::PlatformEvents* m = machine()) m->break_pressed();
  wake_.wake(WakeSequence::kInput);
}
void SdlPlatform::quit_requested() {
  if (services::PlatformEvents* m = machine()) m->quit_requested();
  wake_.wake(WakeSequence::kInput);
}

void SdlPlatform::push_loop_event(LoopEvent code) {
  // With no event type, the loop is never told of requests.
  if (loop_event_ == 0) return;
  SDL_Event event{};
  event.type = loop_event_;
  event.user.code = code;
  SDL_PushEvent(&event);
}

void SdlPlatform::show_screen(const services::Framebuffer& frame) {
  // The frame is published before the event is pushed, so the loop finds it when it handles
  // kScreenRequest.
  wanted_screen_.store(&frame, std::memory_order_release);
  push_loop_event(kScreenRequest);
}

void SdlPlatform::hide_screen() {
  wanted_screen_.store(nullptr, std::memory_order_release);
  push_loop_event(kScreenRequest);
}

// seq_cst here and in wait(): either the loop sees the program running and stays awake, or the program,
// leaving its wait, sees the loop asleep and wakes it.
bool SdlPlatform::loop_may_sleep() {
  // The loop marks itself asleep before it looks at the program. If the program is waiting, the
  // loop may sleep, and the exchange at the end of sleep() will push kProgramResumed. Otherwise
  // the mark is withdrawn.
  loop_asleep_.store(true, std::memory_order_seq_cst);
  if (program_waiting_.load(std::memory_order_seq_cst)) return true;
  loop_asleep_.store(false, std::memory_order_seq_cst);
  return false;
}

services::SoundFormat SdlPlatform::start_sound(services::SoundSource& source) {
  // A new source restarts at 0 the count of sound entries that kept pictures are numbered by.
  wanted_.store(0, std::memory_order_relaxed);
  played_.store(&source, std::memory_order_release);
  if (!set_clock_) return sound_.start(source);
  // With set_clock_, the device plays a reporter that joins the source to the clock, rather than
  // the source itself.
  reporter_.emplace(source, *set_clock_);
  return sound_.start(*reporter_);
}

void SdlPlatform::stop_sound() {
  sound_.stop();
  // Kept pictures are dropped together with the sound they were waiting on.
  awaiting_sound_.clear();
  played_.store(nullptr, std::memory_order_release);
}

const services::Framebuffer* SdlPlatform::next_picture(const services::Framebuffer& frame,
                                                       std::int64_t now_ns, std::int64_t& next_ns) {
  // Outside a step, every frame is shown at once.
  if (!in_step_) return &frame;
  return awaiting_sound_.due(
      frame, now_ns,
      [this](std::uint64_t sequence) {
        const services::SoundSource* source = played_.load(std::memory_order_acquire);
        const std::int64_t start = source != nullptr ? source->start_frame(sequence) : -1;
        // With no source, or a sequence whose start frame is unknown (negative), the entry counts
        // as heard at INT64_MAX, that is, never.
        return start < 0 ? INT64_MAX : sound_.heard_at(start);
      },
      next_ns);
}

// steady_clock is CLOCK_MONOTONIC here, the clock the wake sequence's deadlines are measured on.
std::int64_t SdlPlatform::monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t SdlPlatform::ns_since_midnight() {
  // A set clock takes the place of the wall clock.
  if (set_clock_) return set_clock_->ns_since_midnight(monotonic_ns());
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto whole = floor<seconds>(now);
  const time_t t = system_clock::to_time_t(whole);
  tm local{};
  localtime_r(&t, &local);
  // Whole seconds come from local time and the fraction comes from system_clock. For example,
  // 13:05:07.25 gives 47107 s * 1e9 + 250000000 ns.
  const std::int64_t seconds_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  // A leap second (tm_sec 60) still belongs to the same day.
  return std::min<std::int64_t>(seconds_of_day, 86399) * 1000000000 +
         duration_cast<nanoseconds>(now - whole).count();
}

void SdlPlatform::presented(const services::Framebuffer& picture, std::int64_t now_ns) {
  if (sync_log_ == nullptr) {
    // The environment is read only once per process. With no variable set, nothing is logged.
    static const char* const path = std::getenv("CANVAS_SYNC_LOG");
    if (path == nullptr) return;
    sync_log_ = std::fopen(path, "w");
    if (sync_log_ == nullptr) return;
  }
  // A frame is live when it is the screen the program asked for, logged with the next entry
  // number. Otherwise it is a kept picture, logged with its own sequence.
  const bool live = &picture == wanted_screen();
  std::fprintf(sync_log_, "%s %lld %llu\n", live ? "live" : "kept", static_cast<long long>(now_ns),
               static_cast<unsigned long long>(live ? wanted_.load(std::memory_order_relaxed)
                                                    : awaiting_sound_.shown_sequence()));
  std::fflush(sync_log_);
}

void SdlPlatform::sound_wanted() {
  sound_.wanted();
  // What is drawn by now goes with the entry about to be queued. Only a device that is heard has a delay
  // worth waiting for.
  const services::Framebuffer* frame = wanted_screen();
  // The frame drawn by now is kept under the current number, and then the count moves on, so the
  // first entry after start_sound is 0.
  const std::uint64_t sequence = wanted_.load(std::memory_order_relaxed);
  if (in_step_ && frame != nullptr && sound_.on_device())
    awaiting_sound_.keep(*frame, sequence, monotonic_ns());
  wanted_.store(sequence + 1, std::memory_order_relaxed);
}

void SdlPlatform::wait(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  sleep(ready, deadline_ns, WakeSequence::kAnything);
}

void SdlPlatform::wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns) {
  sleep(ready, deadline_ns, WakeSequence::kInput);
}

void SdlPlatform::sleep(const std::function<bool()>& ready, std::int64_t deadline_ns,
                        WakeSequence::Source sources) {
  if (set_clock_) set_clock_->wait_begins(deadline_ns != services::kNoDeadline, monotonic_ns());
  // Only a wait for input with no deadline counts as waiting for a key, and the title is updated
  // on both sides of it.
  const bool for_key = deadline_ns == services::kNoDeadline && sources == WakeSequence::kInput;
  if (for_key) {
    waiting_for_key_.store(true, std::memory_order_release);
    push_loop_event(kTitleChange);
  }
  // Set before the sound work so that loop_may_sleep cannot miss this wait.
  program_waiting_.store(true, std::memory_order_seq_cst);
  // A sound device that has played out its settled source is closed here, on the program's thread, the
  // only one that queues sound: no tone can slip in between the device's last look and its closing.
  const auto sources_and_device = static_cast<WakeSequence::Source>(sources | WakeSequence::kDevice);
  sound_.program_waits();
  for (;;) {
    sound_.rest();
    bool rest_due = false;
    wake_.wait(
        [&] {
          rest_due = sound_.rest_due();
          return rest_due || ready();
        },
        deadline_ns, sources_and_device);
    // A rest that comes due wakes the wait. The loop then runs rest() on this thread and waits
    // again with the same deadline and ready check, until ready() holds or the deadline passes.
    if (!rest_due) break;
  }
  program_waiting_.store(false, std::memory_order_seq_cst);
  if (for_key) {
    waiting_for_key_.store(false, std::memory_order_release);
    push_loop_event(kTitleChange);
  }
  if (set_clock_) set_clock_->wait_ends(monotonic_ns());
  // exchange clears the flag, so a loop that fell asleep during this wait gets exactly one resume
  // event.
  if (loop_asleep_.exchange(false, std::memory_order_seq_cst)) push_loop_event(kProgramResumed);
}

}  // namespace sdl2_platform
