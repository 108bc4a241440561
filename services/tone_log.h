// SPDX-License-Identifier: GPL-2.0-or-later
// The record of tone-queue entries kept for tests and offline rendering (private to the sound services).
// Each appended entry is logged with the unit at which the player took it; the program side fills that in
// from the queue's slots, so the player's thread never touches the log.
#pragma once

#include "services/sound.h"

namespace services {

// A fresh start of the player: nothing taken yet.
void reset_tone_log(SoundState& s);
// Logs the entry about to be appended as queue sequence `sequence`.
void log_append(SoundState& s, std::uint64_t sequence, const ToneEntry& entry);
// Fills in the start unit of every logged entry the player has taken since the last look. Called before
// each append, so a slot is read before it is written again.
void sync_tone_log(SoundState& s);

}  // namespace services
