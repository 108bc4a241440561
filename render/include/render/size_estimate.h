// SPDX-License-Identifier: GPL-2.0-or-later
// What a long render will cost before it starts: a short trial of its first steps, in virtual time and
// without outputs, tells how much sound, how many tones and frames and how much time each step takes; from
// that, each output's size and the whole run's time, so that a run that cannot fit on its disk is refused at
// once instead of filling the disk, and a very long one says how long it will take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/render.h"

namespace render {

// What the first `steps` steps of a run took.
struct TrialFigures {
  int steps = 0;
  std::int64_t sound_frames = 0;  // 48000 Hz
  std::int64_t tones = 0;
  std::int64_t frames = 0;  // at the frame rate asked
  double seconds = 0;       // of this machine's time for that many steps, the start left out
};

// Runs `request`'s program for its first `steps` steps (fewer if it ends first), timing its steps and, when
// `counting`, counting what it makes (which costs time of its own).
TrialFigures trial_run(const RunRequest& request, int steps, int frame_rate, bool counting);

// How many steps a trial takes for `program`: a few hundredths of a second's work.
int trial_steps(ProgramName program, bool counting);

// An output's least size, from the trial's figures scaled to `steps`.
struct OutputSize {
  std::string option;     // as "--wav"
  std::string directory;  // where its file is written
  std::uint64_t bytes = 0;
};

// The outputs that cannot fit in their file systems' free space (outputs sharing a file system are
// counted together): one message per file system, naming the outputs, their estimate and the space
// free. `free_bytes` answers for a directory (statvfs in use; tests give their own).
std::vector<std::string> outputs_that_do_not_fit(
    const std::vector<OutputSize>& outputs,
    const std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>(const std::string&)>&
        file_system_and_free_bytes);

// "1.8 TB", "137 MB", "12 kB".
std::string shown_bytes(std::uint64_t bytes);
// "about 3 min", "about 2 h".
std::string shown_duration(double seconds);

}  // namespace render
