// SPDX-License-Identifier: GPL-2.0-or-later
// What makes a live session, whatever backend shows it: the clock it starts from (--ticks), the voice and
// volume it is heard in, and what it keeps (the recipe as it goes, the pictures asked for). A backend's app
// builds one from the options, sets its platform's clock from it, attaches it to the machine before the
// program starts and passes it the user's requests; none of it needs a window.
#pragma once

#include <cstdint>
#include <optional>

#include "services/machine.h"
#include "services/speaker_voice.h"
#include "session/options.h"
#include "session/session_capture.h"

namespace session {

// The voice and volume a session is heard in: --voice and --volume, the page's settings (muted is volume 0).
struct SoundSettings {
  services::Voice voice = services::Voice::clean;
  int volume = 100;  // 0..100 percent

  // `machine`'s sound in these from its next samples on: before its sound starts, or on the thread that
  // pulls it.
  void apply(services::Machine& machine) const;
};

class LiveSession {
 public:
  // `program`: the program's name, for the recipe, the picture names and the messages.
  LiveSession(const char* program, const Options& options);

  // The time of day the clock starts at, in ns since midnight (--ticks); none: the time of day.
  std::optional<std::int64_t> clock_start_ns() const { return clock_start_ns_; }
  // Before the program starts: `machine` heard in the session's voice and volume, its run kept.
  void attach(services::Machine& machine);
  // The record file the options opened, written from now on.
  void record(const Options& options);
  // Keeping: notes on pictures saved, the request for one (F12), the end.
  SessionCapture& capture() { return capture_; }

 private:
  std::optional<std::int64_t> clock_start_ns_;
  SoundSettings sound_;
  SessionCapture capture_;
};

}  // namespace session
