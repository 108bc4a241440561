// SPDX-License-Identifier: GPL-2.0-or-later
#include "output_set.h"

#include "virtual_platform/virtual_platform.h"

namespace render {

namespace {

// Puts the option in front of a message, as "--wav: the file name is empty".
std::string with_option(const OutputOption& output, const std::string& text) {
  std::string line = output.option;
  line.append(": ").append(text);
  return line;
}

}  // namespace

// Works in passes so that a bad name fails before anything is created: first every name asked for
// is resolved, then each pair of targets is compared, then the files are made, then the writers
// for sound, video and GIF are set up on their files.
void open_outputs(const Options& options, OutputSet& outputs) {
  struct Wanted {
    const OutputOption& option;
    std::unique_ptr<OutputFile>& file;
    OutputTarget target;
  };
  std::vector<Wanted> wanted;
  // Each pair ties an option to the slot in `outputs` that takes its file; this order is the order
  // in which names are checked and in which clashes are reported.
  for (auto [option, file] : {std::pair{&options.png, &outputs.png},
                              {&options.help_png, &outputs.help_png},
                              {&options.tones, &outputs.tones},
                              {&options.wav, &outputs.wav},
                              {&options.state, &outputs.state},
                              {&options.video, &outputs.video},
                              {&options.gif, &outputs.gif}}) {
    if (!option->name) continue;
    // Called only for its throw, so that a video name with an ending it does not know is refused
    // before any file exists; the result is not kept here.
    if (option == &options.video) video_format_of(*option->name, option->option);
    try {
      wanted.push_back({*option, *file, resolve_output(*option->name)});
    } catch (const OutputError& error) {
      throw OutputError(with_option(*option, error.what()));
    }
  }
  // Every name is looked at before any file is made, so that no temporary file stands in for a target.
  for (std::size_t i = 0; i < wanted.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (same_file(wanted[i].target, wanted[j].target)) {
        // j < i, so of two clashing options the earlier one in the list is named first, as "--png
        // and --gif name the same file (...)".
        std::string text = wanted[j].option.option;
        text.append(" and ").append(wanted[i].option.option).append(" name the same file (");
        text.append(wanted[j].target.shown()).append(", ").append(wanted[i].target.shown()).append(")");
        throw OutputError(text);
      }
  // If one file cannot be made, those made before it stay in `outputs`; the OutputFile destructor
  // removes their temporary files when the set goes.
  for (Wanted& output : wanted) {
    try {
      output.file = std::make_unique<OutputFile>(output.target);
    } catch (const OutputError& error) {
      throw OutputError(with_option(output.option, error.what()));
    }
  }
  // The sound format comes from the name's ending, as sound_format_of reads it; the WAV frame
  // limit is passed on for the switch to RF64.
  try {
    if (outputs.wav)
      outputs.wav_writer.emplace(*outputs.wav, virtual_platform::VirtualPlatform::kSampleRate,
                                 WavWriter::kWavFrameLimit, sound_format_of(*options.wav.name));
  } catch (const OutputError& error) {
    throw OutputError(with_option(options.wav, error.what()));
  }
  // An OutputError from setting up the video encoders passes on as it is, without the option's
  // name in front.
  if (outputs.video)
    outputs.video_writer = std::make_unique<VideoWriter>(
        *outputs.video, video_format_of(*options.video.name, options.video.option), options.frame_rate,
        options.video_scale, virtual_platform::VirtualPlatform::kSampleRate);
  // Set even when no video is asked for.
  outputs.video_frame_rate = options.frame_rate;
  if (outputs.gif) {
    try {
      OutputFile& file = *outputs.gif;
      outputs.gif_writer = std::make_unique<GifWriter>(
          GifSink{[&file](const void* data, std::size_t size) { file.write(data, size); }, file.shown()},
          options.video_scale);
    } catch (const OutputError& error) {
      throw OutputError(with_option(options.gif, error.what()));
    }
    // Only programs whose unit is a step get a fixed-rate clock for their GIF; the others give one
    // GIF frame for each picture, each shown `gif_delay`.
    if (options.info().unit == session::Unit::step) outputs.gif_clock.emplace(options.gif_frame_rate);
    outputs.gif_delay = options.gif_delay;
  }
}

// Every callback captures `outputs` by reference, so the OutputSet must outlive the run that calls
// them.
void connect_outputs(OutputSet& outputs, RunRequest& request) {
  // One sound callback feeds both the sound file and the video, so both receive the same samples
  // in the same order.
  if (outputs.wav_writer || outputs.video_writer)
    request.on_samples = [&outputs](const float* samples, std::int64_t n) {
      if (outputs.wav_writer) outputs.wav_writer->write(samples, n);
      if (outputs.video_writer) outputs.video_writer->samples(samples, n);
    };
  if (outputs.video_writer)
    request.frame_streams.push_back(
        {[&outputs](const std::uint8_t* pixels) { outputs.video_writer->frame(pixels); },
         outputs.video_frame_rate});
  // Exactly one of this and the next branch holds for a GIF, by whether a clock was made in
  // open_outputs.
  if (outputs.gif_writer && outputs.gif_clock)
    request.frame_streams.push_back({[&outputs](const std::uint8_t* pixels) {
                                       outputs.gif_writer->frame(pixels, outputs.gif_clock->next());
                                     },
                                     outputs.gif_clock->rate()});
  if (outputs.gif_writer && !outputs.gif_clock)
    request.on_step_screen = [&outputs](const std::uint8_t* pixels) {
      outputs.gif_writer->frame(pixels, outputs.gif_delay);
      // Counted so that write_outputs can tell whether the screen the run stopped at was already
      // given as a frame.
      ++outputs.gif_pictures;
    };
  if (outputs.tones)
    request.on_tone = [&outputs](const services::ToneEntry& tone) { write_tone(*outputs.tones, tone); };
}

// Pictures and state are written and the writers closed first, since closing a writer still writes
// into its file; only then is each file committed. A throw before the commits leaves every file
// uncommitted, and the destructors remove the temporaries.
void write_outputs(const Options& options, const RunResult& result, OutputSet& outputs) {
  if (outputs.png) write_png(*outputs.png, result.screen);
  if (outputs.help_png) {
    if (!result.help_screen)
      throw std::runtime_error(options.program_name + " never waited for a key at its help screen");
    write_png(*outputs.help_png, *result.help_screen);
  }
  if (outputs.state) write_state(*outputs.state, result);
  if (outputs.wav_writer) outputs.wav_writer->close();
  if (outputs.video_writer) outputs.video_writer->close();
  if (outputs.gif_writer) {
    // A picture the run ended in (a key that ends the program, or a wait no key is left to end) is the
    // last frame, as it is the screen at the stop.
    if (!outputs.gif_clock && outputs.gif_pictures < result.steps)
      outputs.gif_writer->frame(result.screen.data(), outputs.gif_delay);
    // Closing the GIF writer is left until after any last frame, which would otherwise be lost.
    outputs.gif_writer->close();
  }
  // Files are committed one by one in this order; if one commit throws, those after it are not
  // committed.
  for (auto* file : {&outputs.png, &outputs.help_png, &outputs.tones, &outputs.wav, &outputs.state,
                     &outputs.video, &outputs.gif})
    if (*file) (*file)->commit();
}

}  // namespace render
