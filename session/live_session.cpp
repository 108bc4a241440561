// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/live_session.h"

#include <algorithm>

#include "services/clock_random.h"

namespace session {

void SoundSettings::apply(services::Machine& machine) const {
  // Volume is clamped into 0..100 before the machine takes it, so 150 becomes 100 and -5 becomes
  // 0.
  machine.sound.set_voice(voice, std::clamp(volume, 0, 100));
}

LiveSession::LiveSession(const char* program, const Options& options)
    : sound_{options.voice, options.volume}, capture_(program) {
  // Without --ticks, clock_start_ns_ keeps its default; with it, tick_start_ns turns the tick
  // count into the nanosecond the clock starts from.
  if (options.ticks) clock_start_ns_ = services::tick_start_ns(*options.ticks);
}

void LiveSession::attach(services::Machine& machine) {
  sound_.apply(machine);
  capture_.attach(machine);
}

void LiveSession::record(const Options& options) {
  // Only with --record; parse_options has already opened record_fd, and capture_ takes the
  // descriptor over from here.
  if (options.record) capture_.record_to(*options.record, options.record_fd);
}

}  // namespace session
