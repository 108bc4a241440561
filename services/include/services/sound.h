// SPDX-License-Identifier: GPL-2.0-or-later
// Sound and music services: the tone queue, the tone player that sounds it on the sound device's own clock,
// and play_tone, play_music and finish_sound for the program.
// Depends on the tone player (tone_player.h), the voices (speaker_voice.h), the clock (clock_random.h) and
// the machine (its waits and the seam's sound device).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "services/platform.h"
#include "services/speaker_voice.h"
#include "services/tone_player.h"

namespace services {

// A tone-queue entry as recorded for tests and offline rendering: the entry, in the order appended, and the
// tone unit (counted from the sound's latest start) at which the player took it; -1 until it is taken.
struct ToneRecord {
  ToneEntry entry;
  std::int64_t start_unit = -1;
};

// The settings of play_music, kept from one call to the next.
struct MusicState {
  int octave = 4;                         // 0..6
  int default_length = 4;                 // a note lasts 1/default_length of a whole note
  std::uint32_t whole_note_units = 1165;  // 120 quarter notes a minute
};

struct SoundState {
  SoundState() = default;
  ~SoundState();  // stops the device if the program never finished its sound
  SoundState(const SoundState&) = delete;
  SoundState& operator=(const SoundState&) = delete;

  // When set, every appended entry is recorded here, and its start unit filled in once the player has
  // taken it (by the time the sound call that sees it returns).
  std::vector<ToneRecord>* tone_log = nullptr;
  // When set, called with every entry as it is appended, on the program's thread.
  std::function<void(const ToneEntry&)> on_tone;

  MusicState music;
  TonePlayer player;
  // The player as the device pulls it: in the session's voice and at its volume (set_voice).
  VoicedSource voiced{player, Voice::clean, 100};

  // The voice and volume (0..100 percent) the sound is heard in, from the next samples on. Before the sound
  // starts, or on the thread that pulls it (the browser's only thread).
  void set_voice(Voice voice, int volume_percent) noexcept { voiced.set(voice, volume_percent); }

  // The device pulling the player, from the first tone or note until finish_sound.
  Platform* device = nullptr;
  SoundFormat format;
  std::int64_t units_per_pull = 0;  // the device's pull, in tone units rounded up; 0 on the virtual backend

  // Which log record each queue slot's entry went to, and the entries whose start is already recorded.
  std::array<std::int64_t, ToneQueue::kCapacity> log_index{};
  std::uint64_t log_synced = 0;
};

// Queues a tone of `frequency` Hz for `duration` clock ticks; waits only while the queue is full.
void play_tone(int frequency, double duration);
// Plays a music string; returns when its last note is nearly over.
void play_music(std::string_view music);
// Waits until every queued tone has played, then stops the tone player.
void finish_sound();

}  // namespace services
