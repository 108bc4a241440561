// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/pulse_stream.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "sdl2_platform/wake_sequence.h"

namespace sdl2_platform {

namespace {

constexpr std::int64_t kTimingEveryNs = 100'000'000;  // fresh server timing this often while playing

// No more callbacks from `stream`, and off the server; the reference is the caller's to release.
void detach(pa_stream* stream) {
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
}

// A drain waited for on the main loop: woken when it ends or when its time is up. Both callbacks run on the
// loop's thread under its lock, as the waiter reads `time_up`.
struct DrainWait {
  pa_threaded_mainloop* loop;
  bool time_up = false;
};
void drain_ended(pa_stream*, int, void* wait) {
  pa_threaded_mainloop_signal(static_cast<DrainWait*>(wait)->loop, 0);
}
void drain_time_up(pa_mainloop_api*, pa_time_event*, const timeval*, void* wait) {
  static_cast<DrainWait*>(wait)->time_up = true;
  pa_threaded_mainloop_signal(static_cast<DrainWait*>(wait)->loop, 0);
}

}  // namespace

PulseStream::~PulseStream() {
  close(false, 0);
  disconnect();
}

void PulseStream::lock() {
  pa_threaded_mainloop_lock(loop_);
}

void PulseStream::unlock() {
  pa_threaded_mainloop_unlock(loop_);
}

void PulseStream::on_context_state(pa_context*, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
}

void PulseStream::on_stream_state(pa_stream*, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
}

void PulseStream::on_underflow(pa_stream*, void* self) {
  auto& s = *static_cast<PulseStream*>(self);
  if (!s.draining_) ++s.underflows_;  // a drained stream runs dry at its end, as it should
}

bool PulseStream::connect(const char* name) {
  if (context_ != nullptr) return true;
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return false;
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
  bool ready = false;
  if (context != nullptr) {
    pa_context_set_state_callback(context, on_context_state, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        pa_threaded_mainloop_start(loop_) >= 0) {
      lock();
      for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) ready = true;
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
        pa_threaded_mainloop_wait(loop_);
      }
      unlock();
    }
  }
  if (ready) {
    context_ = context;
    return true;
  }
  pa_threaded_mainloop_stop(loop_);
  if (context != nullptr) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  return false;
}

bool PulseStream::open(int rate, int buffer_ms, int request, int chunk, int lead, Feeder& feeder) {
  if (context_ == nullptr) return false;
  const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate), 1};
  lock();
  if (ended_ != nullptr) pa_stream_unref(ended_);
  ended_ = nullptr;
  pa_stream* stream = pa_stream_new(context_, "sound", &sample_format, nullptr);
  if (stream == nullptr) {
    unlock();
    return false;
  }
  feeder_ = &feeder;
  rate_ = rate;
  chunk_ = chunk;
  lead_left_ = lead;
  draining_ = false;
  last_timing_ns_ = 0;
  stream_ = stream;
  pa_stream_set_state_callback(stream, on_stream_state, this);
  pa_stream_set_write_callback(stream, on_write, this);
  pa_stream_set_underflow_callback(stream, on_underflow, this);
  pa_buffer_attr attr{};
  attr.maxlength = UINT32_MAX;
  attr.tlength =
      static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(buffer_ms) * 1000, &sample_format));
  attr.prebuf = UINT32_MAX;
  attr.minreq = static_cast<std::uint32_t>(request) * sizeof(float);
  attr.fragsize = UINT32_MAX;
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY);
  bool ready = false;
  if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) >= 0) {
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) ready = true;
      if (state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state)) break;
      pa_threaded_mainloop_wait(loop_);
    }
  }
  if (!ready) {
    detach(stream);
    pa_stream_unref(stream);
    stream_ = nullptr;
    feeder_ = nullptr;
  }
  unlock();
  return ready;
}

void PulseStream::raise_priority() {
  // Where the desktop grants it (RLIMIT_RTPRIO, or a privileged user), the feeding thread runs real-time,
  // so a busy machine cannot starve it; otherwise a raised nice value where RLIMIT_NICE allows; otherwise
  // as it is. Threads it starts go back to normal.
  rlimit limit{};
  int priority = 5;
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
    priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
  sched_param param{};
  param.sched_priority = priority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -11);
}

void PulseStream::on_write(pa_stream* stream, std::size_t bytes, void* self) {
  auto& s = *static_cast<PulseStream*>(self);
  if (s.draining_ || s.feeder_ == nullptr) return;
  if (!s.priority_tried_) {
    s.priority_tried_ = true;
    s.raise_priority();
  }
  const std::int64_t now_ns = monotonic_now_ns();
  std::size_t left = bytes / sizeof(float);
  while (left > 0) {
    void* data = nullptr;
    std::size_t room = left * sizeof(float);
    if (pa_stream_begin_write(stream, &data, &room) < 0 || data == nullptr) break;
    auto* out = static_cast<float*>(data);
    std::size_t frames = std::min(left, room / sizeof(float));
    if (s.lead_left_ > 0) {
      frames = std::min(frames, static_cast<std::size_t>(s.lead_left_));
      std::fill(out, out + frames, 0.0f);
      s.lead_left_ -= static_cast<int>(frames);
    } else {
      frames = std::min(frames, static_cast<std::size_t>(s.chunk_));
      s.feeder_->feed(out, static_cast<std::int64_t>(frames), now_ns);
    }
    if (frames == 0 ||
        pa_stream_write(stream, data, frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      pa_stream_cancel_write(stream);
      break;
    }
    left -= frames;
  }
  const std::int64_t after_ns = monotonic_now_ns();
  if (after_ns - s.last_timing_ns_ >= kTimingEveryNs) {
    s.last_timing_ns_ = after_ns;
    if (pa_operation* o = pa_stream_update_timing_info(stream, nullptr, nullptr)) pa_operation_unref(o);
  }
  pa_usec_t latency = 0;
  int negative = 0;
  std::int64_t heard_ns = INT64_MIN;
  if (pa_stream_get_latency(stream, &latency, &negative) == 0)
    heard_ns = after_ns + (negative != 0 ? -1 : 1) * static_cast<std::int64_t>(latency) * 1000;
  s.feeder_->written(heard_ns);
}

void PulseStream::end_locked() {
  if (stream_ == nullptr) return;
  detach(stream_);
  // Still referenced by the callback that ends it: released later.
  if (ended_ != nullptr) pa_stream_unref(ended_);
  ended_ = stream_;
  stream_ = nullptr;
  feeder_ = nullptr;
}

void PulseStream::close(bool drain, int drain_ms) {
  if (loop_ == nullptr) return;
  lock();
  if (ended_ != nullptr) pa_stream_unref(ended_);
  ended_ = nullptr;
  if (stream_ == nullptr) {
    unlock();
    return;
  }
  if (drain) {
    // What the server holds is the end of the sound: heard before the stream goes, within bounds.
    // The wait sleeps on the main loop, woken when the drain ends or by a timer at the deadline.
    draining_ = true;
    DrainWait wait{loop_};
    if (pa_operation* o = pa_stream_drain(stream_, drain_ended, &wait)) {
      pa_time_event* timer = pa_context_rttime_new(
          context_, pa_rtclock_now() + static_cast<pa_usec_t>(drain_ms) * 1000, drain_time_up, &wait);
      while (timer != nullptr && !wait.time_up && pa_operation_get_state(o) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop_);
      if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
      // Past its time, the drain's callback must not reach the finished wait.
      if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) pa_operation_cancel(o);
      pa_operation_unref(o);
    }
  }
  detach(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
  feeder_ = nullptr;
  unlock();
}

void PulseStream::disconnect() {
  if (loop_ == nullptr) return;
  close(false, 0);
  lock();
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
  unlock();
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

}  // namespace sdl2_platform
