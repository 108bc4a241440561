// SPDX-License-Identifier: GPL-2.0-or-later
// The outputs of one render: opened before the run, so that one that cannot be written stops the render
// at once; filled in as the run goes (tones, sound) and at its end (pictures, state).
#pragma once

#include <memory>
#include <optional>

#include "command_line.h"
#include "render/gif.h"
#include "render/outputs.h"
#include "render/render.h"
#include "render/video.h"

namespace render {

struct OutputSet {
  std::unique_ptr<OutputFile> png, help_png, tones, wav, state, video, gif;
  std::optional<WavWriter> wav_writer;
  std::unique_ptr<VideoWriter> video_writer;
  int video_frame_rate = 30;
  std::unique_ptr<GifWriter> gif_writer;
  // tonecanvas's GIF: frames at a fixed rate. linecanvas's: one per picture, each shown `gif_delay`.
  std::optional<GifClock> gif_clock;
  int gif_delay = 100;
  int gif_pictures = 0;
};

// Opens every output asked for. Throws OutputError, naming the option, for an empty name, a file that
// cannot be written, or two options that name one file.
void open_outputs(const Options& options, OutputSet& outputs);

// Lets the run hand its tones and sound to the outputs that take them.
void connect_outputs(OutputSet& outputs, RunRequest& request);

// Writes the pictures and the state, completes the sound, and puts every file in place. Throws
// OutputError, or std::runtime_error when the help screen was asked for and never shown.
void write_outputs(const Options& options, const RunResult& result, OutputSet& outputs);

}  // namespace render
