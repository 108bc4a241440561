// SPDX-License-Identifier: GPL-2.0-or-later
// Sound and music services on the program's side: they turn tones and notes into queue entries, start the
// sound device at the first of them, and pace the program: they wait (blocking, through the machine) for
// room in the queue, for a note to be nearly over and for the player to fall idle.
#include "services/sound.h"

#include <algorithm>
#include <cmath>

#include "music.h"
#include "services/clock_random.h"
#include "services/machine.h"
#include "tone_log.h"

namespace services {

namespace {

constexpr double kLongestDuration = 67108864;  // clock ticks
constexpr int kLowestFrequency = 37;
constexpr int kHighestFrequency = 32767;
constexpr double kUnitsPerTick = 32;
constexpr std::uint32_t kMusicReturnUnits = 10;  // play_music returns with this much of its last phase left

void start_device(SoundState& s) {
  if (s.device != nullptr) return;
  Platform& platform = machine().platform;
  s.player.reset();
  reset_tone_log(s);
  s.format = platform.start_sound(s.voiced);
  s.device = &platform;
  s.units_per_pull =
      s.format.frames_per_pull > 0 ? units_in_frames(s.format.frames_per_pull, s.format.sample_rate) : 0;
}

void stop_device(SoundState& s) {
  if (s.device == nullptr) return;
  sync_tone_log(s);
  s.device->stop_sound();
  s.device = nullptr;
}

std::uint64_t waiting_entries(const SoundState& s, const PlayerStatus& status) {
  return s.player.queue().appended() - status.taken;
}

// Tone units the player has in hand: what is left of its phase, the silence after a note still sounding,
// and every waiting entry.
std::uint64_t units_ahead(const SoundState& s, const PlayerStatus& status) {
  std::uint64_t units = status.units_left;
  if (status.phase == TonePhase::sound && status.taken > 0)
    units += s.player.queue().slot(status.taken - 1).entry.silence_units;
  for (std::uint64_t sequence = status.taken; sequence < s.player.queue().appended(); ++sequence) {
    const ToneEntry& entry = s.player.queue().slot(sequence).entry;
    units += entry.sound_units + entry.silence_units;
  }
  return units;
}

// The queue is kept shallow: before an append, at most one earlier tone waits to start and the tone sounding
// is nearly over, so the sound trails the picture by at most two tones.
// A real device makes a whole pull of samples at once and the program sees the player only between pulls;
// with the plain shallow rule the queue would run dry inside a pull and the sound would have gaps. So the
// sounding tone may have 1 + (one pull in units) left, and a queue that would not last a pull is always
// topped up. With no pull (the virtual backend) the rule is exactly the shallow one.
bool room_for_another(const SoundState& s) {
  const PlayerStatus status = s.player.status();
  const std::uint64_t waiting = waiting_entries(s, status);
  if (waiting >= ToneQueue::kCapacity) return false;
  const std::uint64_t pull = static_cast<std::uint64_t>(s.units_per_pull);
  if (waiting <= 1 && status.units_left <= 1 + pull) return true;
  return pull > 0 && units_ahead(s, status) <= pull;
}

void append(const ToneEntry& entry) {
  SoundState& s = machine().sound;
  start_device(s);
  machine().wait([&s] { return room_for_another(s); });
  s.device->sound_wanted();
  sync_tone_log(s);
  log_append(s, s.player.queue().appended(), entry);
  s.player.queue().append(entry);
}

// Duration 0: at the next clock-tick boundary the player falls silent and everything queued is dropped.
void silence_at_next_tick() {
  Machine& m = machine();
  const std::int64_t tick = clock_ticks();
  while (clock_ticks() == tick) {
    const std::int64_t deadline =
        m.platform.monotonic_ns() + (tick_start_ns(tick + 1) - m.platform.ns_since_midnight());
    m.wait_for_input([] { return false; }, deadline);
  }
  stop_device(m.sound);
}

}  // namespace

SoundState::~SoundState() {
  if (device != nullptr) device->stop_sound();
}

void play_tone(int frequency, double duration) {
  if (!(duration >= 0 && duration <= kLongestDuration)) run_time_error(kIllegalFunctionCall);
  if (duration == 0) {
    silence_at_next_tick();
    return;
  }
  if (frequency < kLowestFrequency || frequency > kHighestFrequency) run_time_error(kIllegalFunctionCall);
  const double units = round_half_even(duration * kUnitsPerTick);
  append({static_cast<std::uint16_t>(kToneClockHz / frequency),
          units == 0 ? 1u : static_cast<std::uint32_t>(units), 0});
}

void play_music(std::string_view text) {
  SoundState& s = machine().sound;
  MusicState music = s.music;
  const std::vector<ToneEntry> notes = read_music(text, music);
  s.music = music;
  for (const ToneEntry& note : notes) append(note);
  if (s.device == nullptr) return;
  machine().wait([&s] {
    const PlayerStatus status = s.player.status();
    return waiting_entries(s, status) == 0 && status.units_left <= kMusicReturnUnits;
  });
  sync_tone_log(s);
}

void finish_sound() {
  Machine& m = machine();
  SoundState& s = m.sound;
  if (s.device == nullptr) return;
  // Bounded like the wait below: what is queued plays out in its own time, plus two pulls, unless the
  // device stopped pulling.
  const Int128 units = units_ahead(s, s.player.status());
  const std::int64_t play_out_ns =
      static_cast<std::int64_t>(units * kPeriodsPerToneUnit * kNanosPerSecond / kTickClockHz);
  const std::int64_t pulls_ns =
      2 * s.format.frames_per_pull * kNanosPerSecond / std::max(s.format.sample_rate, 1);
  m.wait(
      [&s] {
        const PlayerStatus status = s.player.status();
        return waiting_entries(s, status) == 0 && status.phase == TonePhase::idle;
      },
      m.platform.monotonic_ns() + play_out_ns + pulls_ns + 100000000);
  if (s.format.frames_per_pull > 0) {
    // The device may still hold the last pull unheard, and the last edge rings on for half a step: let it
    // pull once more past them. Bounded in time, in case the device stalls.
    const std::int64_t target = s.player.frames_rendered() + s.format.frames_per_pull + TonePlayer::kBlepTaps;
    const std::int64_t span_ns = (s.format.frames_per_pull + TonePlayer::kBlepTaps) * kNanosPerSecond /
                                 std::max(s.format.sample_rate, 1);
    m.wait([&s, target] { return s.player.frames_rendered() >= target; },
           m.platform.monotonic_ns() + 2 * span_ns + 100000000);
  }
  stop_device(s);
}

}  // namespace services
