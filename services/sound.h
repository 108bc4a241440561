// Sound and music services: the tone queue, the tone player that sounds it on the sound device's own clock,
// and play_tone, play_music and finish_sound for the program.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "services/platform.h"

namespace services {

// One entry of the tone queue.
struct ToneEntry {
  std::uint16_t divisor = 0;        // sounds at 1193182 / divisor Hz
  std::uint32_t sound_units = 0;    // tone units the tone sounds, at least 1
  std::uint16_t silence_units = 0;  // tone units of silence after it
};

// A tone-queue entry as recorded for tests and offline rendering: the entry, in the order appended, and the
// tone unit (counted from the sound's start) at which the player took it; -1 until it is taken.
struct ToneRecord {
  ToneEntry entry;
  std::int64_t start_unit = -1;
};

// TODO(sound): ToneQueue, MusicState and the tone player.
struct SoundState {
  // When set (only on the virtual backend, where the player runs on the program's thread), every appended
  // entry is recorded here.
  std::vector<ToneRecord>* tone_log = nullptr;
};

// Queues a tone of `frequency` Hz for `duration` clock ticks; waits only while the queue is full.
void play_tone(int frequency, double duration);
// Plays a music string; returns when its last note is nearly over.
void play_music(std::string_view music);
// Waits until every queued tone has played, then stops the tone player.
void finish_sound();

}  // namespace services
