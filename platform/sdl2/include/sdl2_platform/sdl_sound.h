// The sound device: SDL pulls the tone player's source from its audio callback. With no device (none
// present, or it cannot be opened) a timer thread pulls the source in the same chunks on a steady_clock
// schedule instead, silently, so the program keeps exactly the same pace. The timer stops while the source
// is settled (nothing queued, all rung out) and is caught up and started again when sound is wanted.
// Either way the program is woken after a pull only when the source was not settled before it.
#pragma once

#include <SDL.h>

#include <chrono>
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
  // Stops, and ends the audio subsystem: the end of the run.
  void close();
  // The program is about to queue sound: a stopped timer catches up with the present and runs again.
  void wanted();
  bool on_device() const { return device_ != 0; }

 private:
  static void SDLCALL device_callback(void* self, Uint8* stream, int bytes);
  bool open_device(services::SoundFormat& format);
  void run_timer();
  std::int64_t due_frames(std::chrono::steady_clock::time_point when) const;

  const char* name_;
  WakeSequence& wake_;
  services::SoundSource* source_ = nullptr;  // read by the device callback only while the device runs
  bool device_failed_ = false;               // once no device opened, the rest of the run is silent
  bool audio_initialised_ = false;
  std::thread audio_quitter_;  // shuts the audio subsystem down after no device opened
  SDL_AudioDeviceID device_ = 0;

  std::thread timer_;
  std::mutex timer_mutex_;  // only the timer thread and start/stop take it, never the device callback
  std::condition_variable timer_changed_;
  bool timer_stopping_ = false;
  // The timer's schedule: chunk k is pulled at origin + k * chunk / rate. Under timer_mutex_.
  std::chrono::steady_clock::time_point timer_origin_;
  std::int64_t timer_pulled_ = 0;  // frames since origin
  services::SoundFormat timer_format_;
  bool timer_parked_ = false;  // the source is settled and the timer sleeps until wanted()
};

}  // namespace sdl2_platform
