// SPDX-License-Identifier: GPL-2.0-or-later
// canvas-render's core: runs either program's real code on the virtual backend, in virtual time, typing the
// keys of the list at their steps, and hands back what a person would have seen and heard.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "recipe/keys.h"
#include "services/sound.h"
#include "services/speaker_voice.h"
#include "session/programs.h"

namespace render {

using ProgramName = session::ProgramId;

// Frames at `frame_rate` frames a second of virtual time: frame k shows the screen as it stands at k/rate.
struct FrameStream {
  std::function<void(const std::uint8_t* pixels)> on_frame;
  int frame_rate = 30;
};

struct RunRequest {
  ProgramName program = ProgramName::tonecanvas;
  std::int64_t ticks = 0;  // clock reading at program start
  int steps = 1;           // composition steps or pictures
  std::vector<recipes::TimedKey> keys;
  // Every tone-queue entry as it is appended, in order; unset: none are kept.
  std::function<void(const services::ToneEntry& tone)> on_tone;
  // The sound as it is made, 48000 Hz mono; unset: no samples are made.
  std::function<void(const float* samples, std::int64_t count)> on_samples;
  // The voice and volume (percent) on_samples hears, as the live programs' --voice and --volume give them.
  services::Voice voice = services::Voice::clean;
  int volume = 100;
  // What the window shows, frame by frame at each stream's rate of virtual time from the start (640x480
  // colour indices), until the sound has played out; none: no frames are made.
  std::vector<FrameStream> frame_streams;
  // The screen after each completed step or picture, as the run's screen would be had it stopped there;
  // unset: not looked at.
  std::function<void(const std::uint8_t* pixels)> on_step_screen;
  // Called after each completed step or picture (for progress).
  std::function<void(int step)> on_step;
  // As on_step, with the virtual time from the program's start: progress in the session's own time.
  std::function<void(int step, std::int64_t time_ns)> on_step_time;
  // A stretch at the end of the run: frames due before this virtual time, the sound before it and the step
  // screens of steps that end before it are left out, each later one as the whole run gives it.
  std::int64_t from_ns = 0;
  // With no frame stream and no on_step_screen only the last picture is looked at: its pixels are then
  // worked out without painting the pictures before it (the same pixels, far faster). False paints every
  // step as it is drawn.
  bool paint_only_last = true;
};

enum class Stop {
  after_steps,    // the requested number of steps ran
  program_ended,  // a key ended the program (SPACE, ESC, Ctrl+Break)
  stalled,        // the program waits for a key and none is left to type
};

using Screen = std::vector<std::uint8_t>;  // 640x480 colour indices, row by row

// One field of the program's state record; a Real is widened exactly to double, so that it reads back as the
// single-precision value.
struct StateEntry {
  std::string name;
  std::variant<double, std::string> value;
  bool operator==(const StateEntry&) const = default;
};

struct RunResult {
  Stop stop = Stop::after_steps;
  int steps = 0;                            // steps or pictures completed
  std::optional<std::uint32_t> seed_state;  // the generator right after seeding; none if it never was
  Screen screen;                            // at the stop (before the display is given back)
  std::int64_t end_ns = 0;                  // virtual time from the start until the sound played out
  std::optional<Screen> help_screen;        // when the program first waited for a key
  std::vector<StateEntry> state;            // every field of the program's state record, in its order
};

// Runs the program as requested. Throws services::RunTimeError if the program stops with a run-time error.
RunResult run(const RunRequest& request);

}  // namespace render
