// SPDX-License-Identifier: GPL-2.0-or-later
#include "tone_log.h"

namespace services {

void reset_tone_log(SoundState& s) {
  // Every queue position starts unlogged (-1), so a sync before any append fills in nothing.
  s.log_index.fill(-1);
  s.log_synced = 0;
}

void log_append(SoundState& s, std::uint64_t sequence, const ToneEntry& entry) {
  std::int64_t& index = s.log_index[sequence % ToneQueue::kCapacity];
  // Cleared before the checks below: the slot is shared with the sequence one capacity earlier,
  // and without this a later sync could write this entry's start into that older record.
  index = -1;
  if (s.on_tone) s.on_tone(entry);
  if (s.tone_log == nullptr) return;
  index = static_cast<std::int64_t>(s.tone_log->size());
  s.tone_log->push_back({entry, -1});
}

void sync_tone_log(SoundState& s) {
  if (s.device == nullptr) return;
  // Read once, so the loop and log_synced agree.
  const std::uint64_t taken = s.player.status().taken;
  for (std::uint64_t sequence = s.log_synced; sequence < taken; ++sequence) {
    const std::int64_t index = s.log_index[sequence % ToneQueue::kCapacity];
    // Positions marked -1 are skipped.
    if (s.tone_log != nullptr && index >= 0 && index < static_cast<std::int64_t>(s.tone_log->size()))
      (*s.tone_log)[static_cast<std::size_t>(index)].start_unit = s.player.queue().slot(sequence).start_unit;
  }
  s.log_synced = taken;
}

}  // namespace services
