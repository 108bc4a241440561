// SPDX-License-Identifier: GPL-2.0-or-later
// Reading music strings (private to the sound services).
#pragma once

#include <string_view>
#include <vector>

#include "services/sound.h"

namespace services {

// The entries of a whole music string; the settings it leaves go into `music`. Stops with run-time error 5
// at the first command it cannot take; nothing is queued until the whole string has been read, so a bad
// string plays nothing.
std::vector<ToneEntry> read_music(std::string_view text, MusicState& music);

}  // namespace services
