// SPDX-License-Identifier: GPL-2.0-or-later
// The tone player as a sound device sees it: a source of samples pulled on the device's thread, and the
// format it is pulled in. It belongs to the seam (platform.h).
#pragma once

#include <cstdint>

namespace services {

// The tone player as seen by a sound device. Called on the device's own thread: it must not block,
// allocate or lock.
class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // The format the device will pull in; called by start_sound before the first pull.
  virtual void prepare(int sample_rate) noexcept = 0;
  // Produces the next `frames` mono samples in [-1, 1] at the rate given to start_sound. `out` may be null:
  // time then passes exactly as if the samples had been made, without making them.
  virtual void render(float* out, std::int64_t frames) noexcept = 0;
  // Frames from now until the player's state can next change by itself (its next tone-unit boundary),
  // or -1 when it is idle and only a new tone can change it.
  virtual std::int64_t frames_to_next_change() const noexcept = 0;
  // Idle, nothing waiting and every edge rung out: pulling it only passes time, and it makes zeros.
  // A device may stop pulling a settled source until sound_wanted(); see Platform::sound_wanted.
  virtual bool settled() const noexcept { return false; }
  // The frame at which queue entry `sequence` (counted from 0 since the source was last emptied) started
  // to sound, once it has and for a while after; -1 otherwise or if the source keeps no entries. Any
  // thread: a presenter shows each picture when the sound queued with it is heard.
  virtual std::int64_t start_frame(std::uint64_t) const noexcept { return -1; }
};

// How a sound device pulls a source.
struct SoundFormat {
  int sample_rate = 48000;
  // The most frames the device pulls at once. The source's state runs up to this far ahead of what is
  // heard, and the program sees it change only once per pull; 0 on the virtual backend.
  std::int64_t frames_per_pull = 0;
};

}  // namespace services
