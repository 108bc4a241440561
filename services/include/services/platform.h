// SPDX-License-Identifier: GPL-2.0-or-later
// The seam between the machine layer and whatever it runs on. A backend (platform/sdl2 for a real window,
// platform/virtual for tests and offline rendering, platform/web for the browser) implements Platform; the
// services never see more of it. What it passes: the screen (framebuffer.h), key events (key_event.h) and
// the tone player as a source of samples (sound_source.h).
//
// Threads: the program runs on one thread and is the only caller of Platform. A backend may run threads of
// its own (an event loop, a sound device); from those it reports to the machine through PlatformEvents and
// pulls samples through SoundSource.
//
// Depends on nothing but the standard library: the bottom of the layers.
#pragma once

#include <cstdint>
#include <functional>

#include "services/framebuffer.h"
#include "services/key_event.h"
#include "services/sound_source.h"

namespace services {

// Time on the seam is in nanoseconds; 128-bit intermediates keep time and sample arithmetic exact (a GCC
// and Clang extension).
__extension__ typedef __int128 Int128;
inline constexpr std::int64_t kNanosPerSecond = 1000000000;
inline constexpr std::int64_t kNanosPerDay = 86400 * kNanosPerSecond;
inline constexpr std::int64_t kNoDeadline = INT64_MAX;

// What a backend reports to the machine, from any of its threads.
class PlatformEvents {
 public:
  virtual ~PlatformEvents() = default;
  virtual void key_typed(KeyEvent key) = 0;  // a key went down and gave a key event
  virtual void key_down() = 0;               // a key went down without a key event (Shift, Ctrl, Alt)
  virtual void break_pressed() = 0;          // Ctrl+Break
  virtual void quit_requested() = 0;         // window closed, SIGINT, SIGTERM: end as end_program does
};

class Platform {
 public:
  virtual ~Platform() = default;

  // What every backend provides.

  // attach: the machine that receives this backend's events, from now on. detach: none any more; after it
  // returns, the backend reports nothing to the old one.
  virtual void attach(PlatformEvents& events) = 0;
  virtual void detach() = 0;

  // Display. show_screen: the graphics screen is open; show `frame` from now on, refreshed as it changes.
  // hide_screen: give the display back (close the window). Both are idempotent.
  virtual void show_screen(const Framebuffer& frame) = 0;
  virtual void hide_screen() = 0;

  // Sound. start_sound: prepares `source` for the device's format, then pulls it from now on (with no
  // device the backend still pulls it, silently, in real time), and returns that format. stop_sound: pull no
  // more; after it returns, `source` is not touched again.
  virtual SoundFormat start_sound(SoundSource& source) = 0;
  virtual void stop_sound() = 0;

  // Time: a monotonic clock, and the local time of day, both in nanoseconds.
  virtual std::int64_t monotonic_ns() = 0;
  virtual std::int64_t ns_since_midnight() = 0;

  // Blocks the program until `ready()` holds or monotonic_ns() reaches `deadline_ns`. `ready` is looked at
  // again whenever anything the backend reports may have changed it: a key, a quit request, progress of
  // the sound source. It is read on the program's thread only.
  virtual void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) = 0;

  // Optional capabilities: the defaults suit a backend that presents from a thread of its own, pulls its
  // sound without rest and runs on a thread apart from the program's.

  // Whether the backend reads the framebuffer on a thread other than the program's (if not, drawing takes
  // no lock).
  virtual bool shows_from_another_thread() const { return true; }
  // Called by the program before it queues sound for the source being pulled. A backend that stopped
  // pulling a settled source catches it up to the present time first (as if it had pulled it all along,
  // with nothing queued), so that the source's time and the program's pacing stay exact.
  virtual void sound_wanted() {}
  // As wait(), for a `ready` that no progress of the sound source can change (keys, the clock): a backend
  // need not wake the program for every pull of the source.
  virtual void wait_for_input(const std::function<bool()>& ready, std::int64_t deadline_ns) {
    wait(ready, deadline_ns);
  }
  // Whether the backend's display, keys and sound run on the program's own thread (the browser). The
  // drawing services then call program_busy() before each operation, which may run for long without a
  // wait, and the backend hands the thread over there now and then.
  virtual bool shares_program_thread() const { return false; }
  virtual void program_busy() {}
};

}  // namespace services
