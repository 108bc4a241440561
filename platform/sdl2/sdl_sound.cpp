#include "sdl2_platform/sdl_sound.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>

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

SoundOutput::SoundOutput(const char* name, WakeSequence& wake) : name_(name), wake_(wake) {}

SoundOutput::~SoundOutput() {
  stop();
  if (audio_initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SDLCALL SoundOutput::device_callback(void* self, Uint8* stream, int bytes) {
  auto& output = *static_cast<SoundOutput*>(self);
  output.source_->render(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float)));
  output.wake_.wake();
}

bool SoundOutput::open_device(services::SoundFormat& format) {
  if (device_failed_) return false;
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
  wanted.freq = kWantedRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = kWantedFrames;
  wanted.callback = device_callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    device_failed_ = true;
    return false;
  }
  format.sample_rate = obtained.freq;
  format.frames_per_pull = obtained.samples;
  return true;
}

services::SoundFormat SoundOutput::start(services::SoundSource& source) {
  stop();
  source_ = &source;
  services::SoundFormat format{kWantedRate, kWantedFrames};
  if (open_device(format)) {
    source.prepare(format.sample_rate);
    SDL_PauseAudioDevice(device_, 0);
    return format;
  }
  static bool told = false;  // once per process, however often the sound starts again
  if (!told) {
    std::fprintf(stderr, "%s: no sound device; running silently\n", name_);
    told = true;
  }
  {
    std::lock_guard lock(timer_mutex_);
    timer_stopping_ = false;
  }
  source.prepare(format.sample_rate);
  timer_ = std::thread([this, format] { run_timer(format); });
  return format;
}

void SoundOutput::stop() {
  if (device_ != 0) {
    // Returns once the callback has finished and will not run again.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (timer_.joinable()) {
    {
      std::lock_guard lock(timer_mutex_);
      timer_stopping_ = true;
    }
    timer_stop_.notify_all();
    timer_.join();
  }
  source_ = nullptr;
}

// Chunk k is pulled when its first frame is due, as a device pulls one buffer ahead. The due times come from
// the frame count, not from adding up sleeps, so late wake-ups never make the pace drift.
void SoundOutput::run_timer(services::SoundFormat format) {
  using Clock = std::chrono::steady_clock;
  const std::int64_t chunk = format.frames_per_pull;
  Clock::time_point origin = Clock::now();
  std::int64_t pulled = 0;  // frames since origin
  std::unique_lock lock(timer_mutex_);
  for (;;) {
    const auto due = origin + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                  static_cast<services::Int128>(pulled) * 1000000000 / format.sample_rate));
    if (timer_stop_.wait_until(lock, due, [this] { return timer_stopping_; })) return;
    // After a long stall (a suspended machine) start a new schedule rather than racing to catch up.
    if (Clock::now() - due > std::chrono::milliseconds(250)) {
      origin = Clock::now();
      pulled = 0;
    }
    source_->render(nullptr, chunk);
    pulled += chunk;
    wake_.wake();
  }
}

}  // namespace sdl2_platform
