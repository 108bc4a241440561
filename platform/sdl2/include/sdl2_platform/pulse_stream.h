// SPDX-License-Identifier: GPL-2.0-or-later
// A playback stream on a PulseAudio server (or PipeWire's PulseAudio interface) through libpulse's
// asynchronous API, run by a threaded main loop. The server asks for data when its buffer has room; the
// feeder fills it there, on the main loop's thread. The buffer is deep enough for a busy machine (a late
// wake-up only eats into it), and the server's own latency says when each frame is heard. A stream that has
// nothing to play is ended from the feeder's thread rather than corked: a corked stream still holds the
// server's sink to its latency (measured: 33 server wake-ups a second), an ended one leaves it at rest.
//
// Locking: the feeder runs with the main loop's lock held; every other call takes it, so the feeder's state
// may be touched inside lock()/unlock() from any thread.
#pragma once

#include <cstdint>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace sdl2_platform {

class PulseStream {
 public:
  class Feeder {
   public:
    virtual ~Feeder() = default;
    // Fill `frames` mono float frames at `out`; `now_ns` is when the server asked (CLOCK_MONOTONIC).
    virtual void feed(float* out, std::int64_t frames, std::int64_t now_ns) noexcept = 0;
    // After a request was met: the last frame written so far is heard at `end_heard_ns`.
    virtual void written(std::int64_t end_heard_ns) noexcept = 0;
  };

  PulseStream() = default;
  ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  // Connects to the server the environment names (never starting one); false when none answers.
  bool connect(const char* name);
  bool connected() const { return context_ != nullptr; }
  // Opens a playing stream of mono float frames at `rate`, buffering `buffer_ms`, asked for more once
  // `request` frames have played, fed at most `chunk` frames at a time; leads with `lead` frames of
  // silence. False when the server refuses.
  bool open(int rate, int buffer_ms, int request, int chunk, int lead, Feeder& feeder);
  bool is_open() const { return stream_ != nullptr; }
  // With the lock held (from the feeder, whose thread has it): ends the stream, dropping what the server
  // holds unplayed; open() starts another.
  void end_locked();
  // Ends the stream: plays out what the server holds first (at most `drain_ms`), or drops it.
  void close(bool drain, int drain_ms);
  void disconnect();

  void lock();
  void unlock();

  // The server's reports of a stream that ran dry, since the process started.
  std::int64_t underflows() const { return underflows_; }

 private:
  static void on_context_state(pa_context* context, void* self);
  static void on_stream_state(pa_stream* stream, void* self);
  static void on_write(pa_stream* stream, std::size_t bytes, void* self);
  static void on_underflow(pa_stream* stream, void* self);
  void raise_priority();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  Feeder* feeder_ = nullptr;
  int rate_ = 48000;
  int chunk_ = 1024;
  int lead_left_ = 0;           // frames of silence still to write before the feeder's
  pa_stream* ended_ = nullptr;  // ended from its own callback, released on the next open or close
  bool draining_ = false;       // closing: what the server holds plays out, nothing more is written
  bool priority_tried_ = false;
  std::int64_t last_timing_ns_ = 0;
  std::int64_t underflows_ = 0;
};

}  // namespace sdl2_platform
