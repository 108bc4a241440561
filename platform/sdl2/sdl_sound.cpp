// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/sdl_sound.h"

#include <dlfcn.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace sdl2_platform {

namespace {

// ALSA, which SDL loads at run time, prints its own lines for every device it fails to find. We say once
// that there is no device, so its lines are held back while the device is opened and let through after.
class QuietAlsa {
 public:
  QuietAlsa() {
    library_ = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (library_ == nullptr) library_ = dlopen("libasound.so.2", RTLD_LAZY);
    if (library_ != nullptr)
      set_handler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
    if (set_handler_ != nullptr) set_handler_(&ignore);
  }
  ~QuietAlsa() {
    if (set_handler_ != nullptr) set_handler_(nullptr);  // ALSA's own handler again
    if (library_ != nullptr) dlclose(library_);
  }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  static void ignore(const char*, int, const char*, int, const char*, ...) {}

  void* library_ = nullptr;
  SetHandler set_handler_ = nullptr;
};

}  // namespace

void SoundOutput::prefer_server_buffer() {
  setenv("PULSE_LATENCY_MSEC", kServerBufferMs, 0);
}

SoundOutput::SoundOutput(const char* name, WakeSequence& wake) : name_(name), wake_(wake) {}

SoundOutput::~SoundOutput() {
  close();
}

void SoundOutput::close() {
  stop();
  // For the measuring scripts: what the device clock saw of the run.
  if (openings_ > 0 && std::getenv("CANVAS_SOUND_STATS") != nullptr) {
    std::fprintf(stderr, "%s: sound device opened %d times; %lld underruns, %.1f ms of silence\n", name_,
                 openings_, static_cast<long long>(clock_.underruns()),
                 static_cast<double>(clock_.underrun_ns()) / 1e6);
    openings_ = 0;
  }
  if (audio_quitter_.joinable()) audio_quitter_.join();
  if (audio_initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_initialised_ = false;
}

void SDLCALL SoundOutput::device_callback(void* self, Uint8* stream, int bytes) {
  auto& output = *static_cast<SoundOutput*>(self);
  const std::int64_t frames = bytes / static_cast<int>(sizeof(float));
  output.clock_.pulled(monotonic_now_ns(), frames);
  output.heard_origin_ns_.store(output.clock_.play_time_ns(0), std::memory_order_relaxed);
  // A settled source stays settled until the program queues a tone, which it does without waiting for a
  // pull: nobody needs to hear of this one.
  const bool settled = output.source_->settled();
  output.source_->render(reinterpret_cast<float*>(stream), frames);
  if (!settled) {
    output.settled_frames_ = 0;
    output.wake_.wake(WakeSequence::kSound);
    return;
  }
  output.settled_frames_ += frames;
  if (output.settled_frames_ >= output.rest_after_frames_ &&
      !output.rest_due_.exchange(true, std::memory_order_acq_rel))
    output.wake_.wake(WakeSequence::kDevice);
}

// The first opening takes the rate the device prefers; later ones (after a rest) keep it, as the source was
// prepared for it.
bool SoundOutput::open_device(services::SoundFormat& format) {
  if (device_failed_) return false;
  const bool again = audio_initialised_ && device_format_.sample_rate != 0;
  QuietAlsa quiet;
  if (!audio_initialised_) {
    // Audio has its own subsystem so that a machine without sound still gets its window.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      device_failed_ = true;
      return false;
    }
    audio_initialised_ = true;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = again ? device_format_.sample_rate : kWantedRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = kWantedFrames;
  wanted.callback = device_callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, again ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    device_failed_ = true;
    // Its helper threads (device hotplug) have nothing to watch for the rest of the run. Ending them waits
    // for them, and they run at low priority, which on a busy machine can take seconds: not on the
    // program's thread.
    audio_quitter_ = std::thread([] { SDL_QuitSubSystem(SDL_INIT_AUDIO); });
    audio_initialised_ = false;
    return false;
  }
  format.sample_rate = obtained.freq;
  format.frames_per_pull = obtained.samples;
  device_format_ = format;
  heard_rate_.store(format.sample_rate, std::memory_order_relaxed);
  ++openings_;
  // What the device holds is played out well within this much silence after the source settled.
  rest_after_frames_ = obtained.freq / 10 + 2 * std::int64_t{obtained.samples};
  settled_frames_ = 0;
  rest_due_.store(false, std::memory_order_relaxed);
  return true;
}

std::int64_t SoundOutput::heard_at(std::int64_t frame) const {
  const std::int64_t origin = heard_origin_ns_.load(std::memory_order_relaxed);
  const int rate = heard_rate_.load(std::memory_order_relaxed);
  if (origin == INT64_MIN || rate <= 0) return INT64_MAX;
  return origin +
         static_cast<std::int64_t>(static_cast<services::Int128>(frame) * services::kNanosPerSecond / rate);
}

void SoundOutput::rest() {
  if (!rest_due()) return;
  // Returns once the callback has finished and will not run again: the device clock is ours from here.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  resting_ = true;
}

bool SoundOutput::reopen_device() {
  services::SoundFormat format = device_format_;
  if (!open_device(format)) return false;
  clock_.opened(format.sample_rate, clock_.frames());
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

services::SoundFormat SoundOutput::start(services::SoundSource& source) {
  stop();
  source_ = &source;
  services::SoundFormat format{kWantedRate, kWantedFrames};
  if (open_device(format)) {
    source.prepare(format.sample_rate);
    clock_.opened(format.sample_rate, 0);
    SDL_PauseAudioDevice(device_, 0);
    return format;
  }
  source.prepare(format.sample_rate);
  start_timer(format);
  return format;
}

void SoundOutput::start_timer(services::SoundFormat format) {
  static bool told = false;  // once per process, however often the sound starts again
  if (!told) {
    std::fprintf(stderr, "%s: no sound device; running silently\n", name_);
    told = true;
  }
  {
    std::lock_guard lock(timer_mutex_);
    timer_stopping_ = false;
    timer_parked_ = false;
    timer_format_ = format;
    timer_origin_ = std::chrono::steady_clock::now();
    timer_pulled_ = 0;
  }
  timer_ = std::thread([this] { run_timer(); });
}

void SoundOutput::stop() {
  if (device_ != 0) {
    // Returns once the callback has finished and will not run again.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  resting_ = false;
  heard_origin_ns_.store(INT64_MIN, std::memory_order_relaxed);
  if (timer_.joinable()) {
    {
      std::lock_guard lock(timer_mutex_);
      timer_stopping_ = true;
    }
    timer_changed_.notify_all();
    timer_.join();
  }
  source_ = nullptr;
}

// Frames of the chunks due by `when`: chunk k is pulled when its first frame is due, as a device pulls one
// buffer ahead. The due times come from the frame count, not from adding up sleeps, so late wake-ups never
// make the pace drift.
std::int64_t SoundOutput::due_frames(std::chrono::steady_clock::time_point when) const {
  const std::int64_t chunk = timer_format_.frames_per_pull;
  const std::int64_t elapsed_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when - timer_origin_).count();
  if (elapsed_ns < 0) return 0;
  const auto frames = static_cast<std::int64_t>(static_cast<services::Int128>(elapsed_ns) *
                                                timer_format_.sample_rate / services::kNanosPerSecond);
  return (frames / chunk + 1) * chunk;
}

void SoundOutput::wanted() {
  if (resting_) {
    // Time passed for the settled source as if the device had gone on pulling it; then a device pulls it
    // again (or, if none opens now, the silent timer).
    resting_ = false;
    const std::int64_t behind = clock_.frames_due(monotonic_now_ns()) - clock_.frames();  // never negative
    if (behind > 0) source_->render(nullptr, behind);
    clock_.opened(device_format_.sample_rate, clock_.frames() + behind);
    if (!reopen_device()) start_timer(device_format_);  // the server went away: silent from here
    return;
  }
  if (!timer_.joinable()) return;
  std::lock_guard lock(timer_mutex_);
  if (!timer_parked_) return;
  // Time passed for the settled source as if the timer had pulled it all along; the timer owns the
  // source again once it is notified, and this mutex orders the two.
  const std::int64_t behind = due_frames(std::chrono::steady_clock::now()) - timer_pulled_;
  if (behind > 0) {
    source_->render(nullptr, behind);
    timer_pulled_ += behind;
  }
  timer_parked_ = false;
  timer_changed_.notify_all();
}

void SoundOutput::run_timer() {
  using Clock = std::chrono::steady_clock;
  const std::int64_t chunk = timer_format_.frames_per_pull;
  std::unique_lock lock(timer_mutex_);
  for (;;) {
    if (timer_parked_) {
      timer_changed_.wait(lock, [this] { return timer_stopping_ || !timer_parked_; });
      if (timer_stopping_) return;
    }
    const auto due = timer_origin_ + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                         static_cast<services::Int128>(timer_pulled_) *
                                         services::kNanosPerSecond / timer_format_.sample_rate));
    if (timer_changed_.wait_until(lock, due, [this] { return timer_stopping_; })) return;
    // After a long stall (a suspended machine) start a new schedule rather than racing to catch up.
    if (Clock::now() - due > std::chrono::milliseconds(250)) {
      timer_origin_ = Clock::now();
      timer_pulled_ = 0;
    }
    const bool settled = source_->settled();
    source_->render(nullptr, chunk);
    timer_pulled_ += chunk;
    if (!settled) {
      wake_.wake(WakeSequence::kSound);
    } else {
      timer_parked_ = true;  // until the program wants sound again
    }
  }
}

}  // namespace sdl2_platform
