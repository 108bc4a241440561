// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/sdl_sound.h"

#include <dlfcn.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  const bool streamed = stream_.connected();
  stream_.disconnect();  // its thread ends: what it counted is ours to read
  // For the measuring scripts: what the server or the device clock saw of the run.
  if (openings_ > 0 && std::getenv("CANVAS_SOUND_STATS") != nullptr) {
    if (streamed)
      std::fprintf(stderr, "%s: sound stream opened %d times; %lld underruns reported by the server\n", name_,
                   openings_, static_cast<long long>(stream_.underflows()));
    else
      std::fprintf(stderr, "%s: sound device opened %d times; %lld underruns, %.1f ms of silence\n", name_,
                   openings_, static_cast<long long>(clock_.underruns()),
                   static_cast<double>(clock_.underrun_ns()) / 1e6);
    openings_ = 0;
  }
  if (audio_quitter_.joinable()) audio_quitter_.join();
  if (audio_initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_initialised_ = false;
}

bool SoundOutput::pull(float* out, std::int64_t frames, std::int64_t now_ns) {
  clock_.pulled(now_ns, frames);
  // A settled source stays settled until the program queues a tone, which it does without waiting for a
  // pull: nobody needs to hear of this one.
  const bool settled = source_->settled();
  source_->render(out, frames);
  if (!settled) {
    settled_frames_ = 0;
    hold_open_ = false;  // what the program queued after wanted() has come
    wake_.wake(WakeSequence::kSound);
  } else {
    settled_frames_ += frames;
  }
  return settled;
}

void SDLCALL SoundOutput::device_callback(void* self, Uint8* stream, int bytes) {
  auto& output = *static_cast<SoundOutput*>(self);
  const std::int64_t frames = bytes / static_cast<int>(sizeof(float));
  const std::int64_t now_ns = monotonic_now_ns();
  output.pull(reinterpret_cast<float*>(stream), frames, now_ns);
  output.heard_origin_ns_.store(output.clock_.play_time_ns(0), std::memory_order_relaxed);
  if (output.settled_frames_ >= output.rest_after_frames_ &&
      !output.rest_due_.exchange(true, std::memory_order_acq_rel))
    output.wake_.wake(WakeSequence::kDevice);
}

void SoundOutput::feed(float* out, std::int64_t frames, std::int64_t now_ns) noexcept {
  pull(out, frames, now_ns);
}

void SoundOutput::written(std::int64_t end_heard_ns) noexcept {
  // The server's latency says when the last frame written is heard; frame 0 of the source is that much
  // earlier.
  if (end_heard_ns != INT64_MIN) {
    const std::int64_t span =
        static_cast<std::int64_t>(static_cast<services::Int128>(clock_.frames()) * services::kNanosPerSecond /
                                  device_format_.sample_rate);
    heard_origin_ns_.store(end_heard_ns - span, std::memory_order_relaxed);
  }
  // Everything audible has played once the server's whole buffer has been settled silence: the stream
  // ends, here on its own thread, so that a program painting without sound (and so never waiting) lets the
  // server rest too. Not while the program is between wanted() and queueing its tone.
  if (!hold_open_ && settled_frames_ >= rest_after_frames_) {
    stream_.end_locked();
    resting_ = true;
  }
}

// Unless the environment asks SDL for a driver of its own (or CANVAS_AUDIO=sdl), a PulseAudio server that
// answers gets the sound.
bool SoundOutput::wants_stream() {
  if (stream_failed_) return false;
  const char* asked = std::getenv("CANVAS_AUDIO");
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if ((asked != nullptr && std::strcmp(asked, "sdl") == 0) ||
      (driver != nullptr && *driver != '\0' && std::strcmp(driver, "pulseaudio") != 0 &&
       std::strcmp(driver, "pulse") != 0) ||
      !stream_.connect(name_)) {
    stream_failed_ = true;
    return false;
  }
  return true;
}

int SoundOutput::buffer_ms() const {
  const char* ms = std::getenv("PULSE_LATENCY_MSEC");
  const int asked = ms != nullptr ? std::atoi(ms) : 0;
  return asked > 0 ? asked : std::atoi(kServerBufferMs);
}

bool SoundOutput::open_stream(services::SoundFormat& format) {
  if (!wants_stream()) return false;
  // The stream's thread may feed before open() returns: what it reads is set first.
  stream_.lock();
  format.frames_per_pull = kStreamPullFrames;
  device_format_ = format;
  heard_rate_.store(format.sample_rate, std::memory_order_relaxed);
  hold_open_ = false;
  resting_ = false;
  source_->prepare(format.sample_rate);
  clock_.opened(format.sample_rate, 0);
  // What the server holds has played out well within this much silence after the source settled.
  rest_after_frames_ = std::int64_t{format.sample_rate} * buffer_ms() / 1000 + format.sample_rate / 10 +
                       2 * std::int64_t{kStreamPullFrames};
  settled_frames_ = 0;
  stream_.unlock();
  if (!stream_.open(format.sample_rate, buffer_ms(), kWantedFrames, kStreamPullFrames, kLeadFrames, *this)) {
    stream_failed_ = true;
    stream_.disconnect();
    return false;
  }
  ++openings_;
  on_stream_ = true;
  return true;
}

// The first opening takes the rate the device prefers; later ones (after a rest) keep it, as the source was
// prepared for it.
bool SoundOutput::open_device(services::SoundFormat& format) {
  if (device_failed_) return false;
  if (open_stream(format)) return true;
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

void SoundOutput::program_waits() {
  if (!on_stream_) return;
  stream_.lock();
  hold_open_ = false;
  // A tone queued after the stream ended all the same (the program stalled for longer than the stream's
  // rest takes, between wanted() and queueing it) is played now, from where the source stands.
  const bool again = resting_ && !source_->settled();
  if (again) {
    resting_ = false;
    clock_.opened(device_format_.sample_rate, clock_.frames());
  }
  stream_.unlock();
  if (again) open_stream_again();
}

void SoundOutput::open_stream_again() {
  if (stream_.open(device_format_.sample_rate, buffer_ms(), kWantedFrames, kStreamPullFrames, kLeadFrames,
                   *this)) {
    ++openings_;
    return;
  }
  on_stream_ = false;  // the server went away: silent from here
  start_timer(device_format_);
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
    if (on_stream_) return format;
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
  if (on_stream_) {
    // A source with nothing more to play (idle, nothing waiting) is at its end: what the server holds of
    // it is heard first. One stopped part-way is cut off, as a device closed now would.
    stream_.lock();
    const bool drain = source_->frames_to_next_change() < 0;
    stream_.unlock();
    stream_.close(drain, buffer_ms() + 200);
    on_stream_ = false;
  }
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
  if (on_stream_) {
    stream_.lock();
    hold_open_ = true;
    settled_frames_ = 0;
    const bool again = resting_;
    if (again) {
      // As for a closed device below: the source catches up, and a new stream starts behind a lead of
      // silence, so the note to come is heard from its first sample.
      resting_ = false;
      const std::int64_t behind = clock_.frames_due(monotonic_now_ns()) - clock_.frames();
      if (behind > 0) source_->render(nullptr, behind);
      clock_.opened(device_format_.sample_rate, clock_.frames() + behind);
    }
    stream_.unlock();
    if (again) open_stream_again();
    return;
  }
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
