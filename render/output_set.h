// The outputs of one render: opened before the run, so that one that cannot be written stops the render
// at once; filled in as the run goes (tones, sound) and at its end (pictures, state).
#pragma once

#include <memory>
#include <optional>

#include "command_line.h"
#include "render/outputs.h"
#include "render/render.h"

namespace render {

struct OutputSet {
  std::unique_ptr<OutputFile> png, help_png, tones, wav, state;
  std::optional<WavWriter> wav_writer;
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
