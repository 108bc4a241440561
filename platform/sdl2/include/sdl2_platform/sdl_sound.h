// SPDX-License-Identifier: GPL-2.0-or-later
// The sound device. Where a PulseAudio server (or PipeWire's PulseAudio interface) answers, the source is
// fed to a stream of its own (PulseStream): a deep server buffer rides out a busy machine, the server's
// latency times every frame, and the stream ends when the source has settled. Elsewhere, or when the
// environment asks SDL for another driver, SDL pulls the source from its audio callback. With no device at
// all (none present, or it cannot be opened) a timer thread pulls the source in the same chunks on a
// steady_clock schedule instead, silently, so the program keeps exactly the same pace. Either way the
// program is woken after a pull only when the source was not settled before it.
// Settled silence costs nothing: the timer stops while the source is settled (nothing queued, all rung
// out), and a stream or an SDL device is closed once it has played out what it held (a paused SDL
// device goes on feeding silence to the sound server). When sound is wanted again the source is caught up
// to the present, as if it had been pulled all along, and the timer or the device starts again.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sdl2_platform/device_clock.h"
#include "sdl2_platform/pulse_stream.h"
#include "sdl2_platform/wake_sequence.h"
#include "services/platform.h"

namespace sdl2_platform {

class SoundOutput : private PulseStream::Feeder {
 public:
  static constexpr int kWantedRate = 48000;
  // The callback's chunk: the program sees the player's progress once per pull, so a pull of about one
  // tone (21 ms) keeps the drawing even, while the sound server's buffer (below) rides out a busy machine.
  static constexpr int kWantedFrames = 1024;
  // A stream is asked for kWantedFrames at a time, but may take up to this many at once, which the
  // program keeps queued ahead: its thread may then be this late (43 ms) on a busy machine before the
  // player runs out of tones. What is heard, and so what is shown, is timed by the server all the same.
  static constexpr int kStreamPullFrames = 2048;
  // What the server buffers for the stream, in ms, chosen from bench/measure-dropouts (10 runs of 5 s with
  // two busy loops on a shared 2-core machine): at 40 ms the server ran dry 33 times, at 100 ms 4 to 14, at
  // 200 ms 2 at most, but a deeper buffer holds the picture back as long and no longer helped once gaps
  // came from the program's side. SDL asks PulseAudio for just the callback's chunk; PULSE_LATENCY_MSEC,
  // the client library's own setting, asks for more, on either path. A user's own setting is kept.
  static constexpr const char* kServerBufferMs = "100";
  // Silence written ahead of the source whenever the stream starts: a server that joins a fresh stream to
  // its sink late loses this, never the start of a note.
  static constexpr int kLeadFrames = 480;
  // Once per process, before SDL starts any thread.
  static void prefer_server_buffer();

  // `name` prefixes the one message about a missing device; `wake` is woken after every pull.
  SoundOutput(const char* name, WakeSequence& wake);
  ~SoundOutput() override;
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
  // A stream rests by itself, on its own thread.
  bool rest_due() const { return device_ != 0 && rest_due_.load(std::memory_order_acquire); }
  void rest();
  // The program is waiting, so whatever it queued after wanted() is in the source: a stream may rest, or
  // must play again.
  void program_waits();
  bool on_device() const { return device_ != 0 || on_stream_; }
  // When source frame `frame` is heard, by the device's pulls so far (CLOCK_MONOTONIC ns); INT64_MAX while
  // no device has pulled. Any thread.
  std::int64_t heard_at(std::int64_t frame) const;
  // The device's pulls so far; read on the program's thread only while the device is closed.
  const DeviceClock& device_clock() const { return clock_; }

 private:
  static void SDLCALL device_callback(void* self, Uint8* stream, int bytes);
  // A pull by either device; true when the source was settled before it.
  bool pull(float* out, std::int64_t frames, std::int64_t now_ns);
  void feed(float* out, std::int64_t frames, std::int64_t now_ns) noexcept override;
  void written(std::int64_t end_heard_ns) noexcept override;
  bool wants_stream();
  int buffer_ms() const;
  bool open_stream(services::SoundFormat& format);
  void open_stream_again();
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
  PulseStream stream_;
  bool stream_failed_ = false;  // no server answered, or the environment asked for SDL: SDL from here
  bool on_stream_ = false;      // the stream is the device (playing, or resting until wanted)
  // Under the stream's lock: set by wanted() until a pull finds the source sounding or the program next
  // waits (its tone is then queued), the stream does not end.
  bool hold_open_ = false;
  services::SoundFormat device_format_;
  int openings_ = 0;
  bool resting_ = false;  // the device was closed on settled silence and opens again when wanted
  // The device's thread's (under the stream's lock for a stream): its pulls, and the frames of settled
  // silence pulled since the source settled.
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
