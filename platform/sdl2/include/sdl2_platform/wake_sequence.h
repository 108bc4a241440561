// SPDX-License-Identifier: GPL-2.0-or-later
// How the program's thread sleeps in Platform::wait until something it may be waiting for has changed.
// Every source of change (the event loop after a key reached the machine, a quit request, each pull of the
// sound source) calls wake(); the sleeper re-checks its condition after every wake-up. wake() never locks or
// blocks, so the audio callback may call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace sdl2_platform {

class WakeSequence {
 public:
  // What a wake is about; a sleeper says which of them can end its wait.
  enum Source : std::uint32_t {
    kInput = 1,   // a key or a quit request
    kSound = 2,   // progress of the sound source
    kDevice = 4,  // the sound device has something for the program's thread to do (SoundOutput::rest)
    kAnything = kInput | kSound | kDevice,
  };

  // From any thread, including a real-time audio callback and a signal handler.
  void wake(Source source = kAnything) noexcept;

  // Blocks until `ready()` holds or CLOCK_MONOTONIC reaches `deadline_ns` (INT64_MAX: no deadline); only
  // wakes from `sources` make it look at `ready` again. `ready` is called on the waiting thread only;
  // state it reads must be published before the wake().
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns, Source sources = kAnything);

  // Wake-ups so far; for tests.
  std::uint32_t count() const { return sequence_.load(std::memory_order_acquire); }

 private:
  // The futex word: grows with every wake. A sleeper goes to sleep only while it still holds the value it
  // read before looking at its condition, so no wake between the look and the sleep is lost.
  std::atomic<std::uint32_t> sequence_{0};
  // Threads inside wait(); lets wake() skip the system call when nobody sleeps.
  std::atomic<std::uint32_t> sleepers_{0};
};

// CLOCK_MONOTONIC in nanoseconds: the clock of wait()'s deadlines.
std::int64_t monotonic_now_ns();

}  // namespace sdl2_platform
