// The sound device: SDL pulls the tone player's source from its audio callback. With no device (none
// present, or it cannot be opened) a timer thread pulls the source in the same chunks on a steady_clock
// schedule instead, silently, so the program keeps exactly the same pace.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sdl2_platform/wake_sequence.h"
#include "services/platform.h"

namespace sdl2_platform {

class SoundOutput {
 public:
  static constexpr int kWantedRate = 48000;
  static constexpr int kWantedFrames = 512;

  // `name` prefixes the one message about a missing device; `wake` is woken after every pull.
  SoundOutput(const char* name, WakeSequence& wake);
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Called from the program's thread.
  services::SoundFormat start(services::SoundSource& source);
  void stop();  // after it returns, the source is not touched again
  bool on_device() const { return device_ != 0; }

 private:
  static void SDLCALL device_callback(void* self, Uint8* stream, int bytes);
  bool open_device(services::SoundFormat& format);
  void run_timer(services::SoundFormat format);

  const char* name_;
  WakeSequence& wake_;
  services::SoundSource* source_ = nullptr;  // read by the device callback only while the device runs
  bool device_failed_ = false;               // once no device opened, the rest of the run is silent
  bool audio_initialised_ = false;
  SDL_AudioDeviceID device_ = 0;

  std::thread timer_;
  std::mutex timer_mutex_;  // only the timer thread and start/stop take it, never the device callback
  std::condition_variable timer_stop_;
  bool timer_stopping_ = false;
};

}  // namespace sdl2_platform
