// SPDX-License-Identifier: GPL-2.0-or-later
// The sound device: SDL pulls the tone player's source from its audio callback. With no device (none
// present, or it cannot be opened) a timer thread pulls the source in the same chunks on a steady_clock
// schedule instead, silently, so the program keeps exactly the same pace. Either way the program is woken
// after a pull only when the source was not settled before it.
// Settled silence costs nothing: the timer stops while the source is settled (nothing queued, all rung
// out), and the device is closed once it has played out what it held (a paused SDL device goes on feeding
// silence to the sound server). When sound is wanted again the source is caught up to the present, as if
// it had been pulled all along, and the timer or the device starts again.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sdl2_platform/device_clock.h"
#include "sdl2_platform/wake_sequence.h"
#include "services/platform.h"

namespace sdl2_platform {

class SoundOutput {
 public:
  static constexpr int kWantedRate = 48000;
  // The callback's chunk: the program sees the player's progress once per pull, so a pull of about one
  // tone (21 ms) keeps the drawing even, while the sound server's buffer (below) rides out a busy machine.
  static constexpr int kWantedFrames = 1024;
  // What the server buffers for the stream, in ms. SDL asks PulseAudio (and PipeWire's pulse layer) for
  // just the callback's chunk, which leaves no room for a late pull; PULSE_LATENCY_MSEC, the client
  // library's own setting, asks for more. A user's own setting is kept.
  static constexpr const char* kServerBufferMs = "40";
  // Once per process, before SDL starts any thread.
  static void prefer_server_buffer();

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
  // The program is about to queue sound: a stopped timer or a closed device catches up with the present
  // and runs again.
  void wanted();
  // The device has played out a settled source: rest() closes it. The device's thread wakes the program
  // (WakeSequence::kDevice) when this becomes true; the program's thread rests the device.
  bool rest_due() const { return device_ != 0 && rest_due_.load(std::memory_order_acquire); }
  void rest();
  bool on_device() const { return device_ != 0; }
  // When source frame `frame` is heard, by the device's pulls so far (CLOCK_MONOTONIC ns); INT64_MAX while
  // no device has pulled. Any thread.
  std::int64_t heard_at(std::int64_t frame) const;
  // The device's pulls so far; read on the program's thread only while the device is closed.
  const DeviceClock& device_clock() const { return clock_; }

 private:
  static void SDLCALL device_callback(void* self, Uint8* stream, int bytes);
  bool open_device(services::SoundFormat& format);
  bool reopen_device();
  void start_timer(services::SoundFormat format);
  void run_timer();
  std::int64_t due_frames(std::chrono::steady_clock::time_point when) const;

  const char* name_;
  WakeSequence& wake_;
  services::SoundSource* source_ = nullptr;  // read by the device callback only while the device runs
  bool device_failed_ = false;               // once no device opened, the rest of the run is silent
  bool audio_initialised_ = false;
  std::thread audio_quitter_;  // shuts the audio subsystem down after no device opened
  SDL_AudioDeviceID device_ = 0;
  services::SoundFormat device_format_;
  int openings_ = 0;
  bool resting_ = false;  // the device was closed on settled silence and opens again when wanted
  // The device's thread's: its pulls, and the frames of settled silence pulled since the source settled.
  DeviceClock clock_;
  std::int64_t settled_frames_ = 0;
  std::int64_t rest_after_frames_ = 0;  // settled silence after which the device has played out the rest
  std::atomic<bool> rest_due_{false};
  // When source frame 0 is heard, by the device clock, and the rate; published after every pull.
  std::atomic<std::int64_t> heard_origin_ns_{INT64_MIN};
  std::atomic<int> heard_rate_{0};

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
