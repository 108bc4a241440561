// SPDX-License-Identifier: GPL-2.0-or-later
// canvas-render: renders a run of tonecanvas or linecanvas offline, in virtual time.
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "command_line.h"
#include "output_set.h"
#include "recipe/recipe.h"
#include "render/contact_sheet.h"
#include "render/render.h"
#include "render/size_estimate.h"
#include "services/machine.h"

namespace {

using render::kName;

// Progress on standard error, only when it is a terminal and only once the render has taken a second.
class Progress {
 public:
  Progress(const render::Options& options)
      : options_(options), shown_(false), enabled_(::isatty(STDERR_FILENO) == 1) {}

  void step_done(int step) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %s %s %d of %d", kName, options_.program_name.c_str(), options_.unit(), step,
                 options_.steps);
    std::fflush(stderr);
  }
  void finish() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  const render::Options& options_;
  bool shown_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
  return 1;
}

// Runs the program as the options ask, its tones and sound going to the outputs as they are made.
render::RunResult run(render::Options& options, render::OutputSet& outputs) {
  render::RunRequest request;
  request.program = options.program;
  request.ticks = options.ticks;
  request.steps = options.steps;
  request.keys = std::move(options.keys);  // a long recipe's keys are held once
  request.voice = options.voice;
  request.volume = options.volume;
  render::connect_outputs(outputs, request);
  Progress progress(options);
  request.on_step = [&](int step) { progress.step_done(step); };
  try {
    render::RunResult result = render::run(request);
    progress.finish();
    return result;
  } catch (...) {
    progress.finish();
    throw;
  }
}

// A run that stopped early because the program waits for a key the list never types is worth a note.
void report_stop(const render::Options& options, const render::RunResult& result) {
  if (result.stop != render::Stop::stalled || result.steps >= options.steps) return;
  const char* program = options.program_name.c_str();
  if (result.steps == 0)
    std::fprintf(stderr,
                 "%s: %s waits at its help screen for a key and none is left to type; stopped there\n", kName,
                 program);
  else
    std::fprintf(stderr, "%s: %s waits after %s %d for a key and none is left to type; stopped there\n",
                 kName, program, options.unit(), result.steps);
}

// A long run is tried for its first steps: one whose outputs cannot fit on their disks is refused before it
// starts (the message gives the least sizes); one that makes only its last picture says how long it takes.
// Returns the refusal.
std::optional<std::string> size_up(const render::Options& options) {
  constexpr int kLongRun = 100000000;
  const bool last_picture_only =
      !options.wav.name && !options.tones.name && !options.video.name && !options.gif.name;
  const int trial = render::trial_steps(options.program, !last_picture_only);
  if (options.steps <= trial || (last_picture_only && options.steps <= kLongRun)) return std::nullopt;
  render::RunRequest request;
  request.program = options.program;
  request.ticks = options.ticks;
  request.keys = options.keys;
  const render::TrialFigures figures =
      render::trial_run(request, trial, options.frame_rate, !last_picture_only);
  const double scale = static_cast<double>(options.steps) / figures.steps;
  const auto scaled = [scale](double per_trial, double bytes_each) {
    return static_cast<std::uint64_t>(std::min(per_trial * scale * bytes_each, 1e19));
  };
  std::vector<render::OutputSize> sizes;
  const auto add = [&](const render::OutputOption& option, std::uint64_t bytes) {
    if (!option.name) return;
    const render::OutputTarget target = render::resolve_output(*option.name);
    if (target.kind != render::OutputTarget::Kind::replace) return;
    const std::filesystem::path path(target.path);
    sizes.push_back({option.option, std::filesystem::absolute(path).parent_path().string(), bytes});
  };
  // Least sizes: 16-bit samples for a WAV (a compressed sound is not counted), a short line a tone, a few
  // bytes a frame for a video or a GIF however little changes.
  if (options.wav.name && render::sound_format_of(*options.wav.name) == render::SoundFormat::wav)
    add(options.wav, scaled(static_cast<double>(figures.sound_frames), 2));
  add(options.tones, scaled(static_cast<double>(figures.tones), 8));
  add(options.video, scaled(static_cast<double>(figures.frames), 16));
  add(options.gif,
      options.info().unit == session::Unit::step
          ? scaled(static_cast<double>(figures.frames) * options.gif_frame_rate / options.frame_rate, 16)
          : scaled(figures.steps, 16));
  const auto messages = render::outputs_that_do_not_fit(sizes, [](const std::string& directory) {
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0)
      return std::optional<std::pair<std::uint64_t, std::uint64_t>>{};
    return std::optional<std::pair<std::uint64_t, std::uint64_t>>{
        {info.f_fsid, static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize}};
  });
  if (!messages.empty())
    return std::to_string(options.steps) + " " + options.unit() + "s, estimated from the first " +
           std::to_string(figures.steps) + ": " + messages.front();
  if (last_picture_only)
    std::fprintf(stderr, "%s: %d %ss take %s here (estimated from the first %d)\n", kName, options.steps,
                 options.unit(), render::shown_duration(figures.seconds * scale).c_str(), figures.steps);
  return std::nullopt;
}

int write_contact_sheet(const render::Options& options) {
  try {
    render::OutputFile file(render::resolve_output(*options.png.name));
    render::ContactSheetRequest request;
    request.program = options.program;
    request.first_ticks = options.ticks;
    request.steps = options.steps;
    request.columns = options.contact_sheet->columns;
    request.rows = options.contact_sheet->rows;
    request.scale = options.sheet_scale;
    const render::ContactSheet sheet = render::make_contact_sheet(request);
    try {
      render::write_indexed_png(file, sheet.pixels.data(), sheet.width, sheet.height);
    } catch (const render::OutputError& error) {
      return fail(error.what());
    }
    file.commit();
  } catch (const render::OutputError& error) {
    return fail(std::string("--png: ") + error.what());
  } catch (const services::RunTimeError& error) {
    return fail(options.program_name + " stopped with run-time error " + std::to_string(error.number()) +
                ": " + error.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  render::Options options;
  if (const auto status = render::parse_command_line(argc, argv, options)) return *status;

  render::remove_output_files_on_signals();
  // Past a file-size limit a write fails with EFBIG and is reported like any other, instead of the signal
  // ending the process with its temporary files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  if (options.contact_sheet) return write_contact_sheet(options);
  render::OutputSet outputs;
  try {
    render::open_outputs(options, outputs);
  } catch (const render::OutputError& error) {
    return fail(error.what());
  }

  try {
    if (const auto refusal = size_up(options)) return fail(*refusal);
  } catch (const render::OutputError& error) {
    return fail(error.what());
  } catch (const services::RunTimeError&) {
    // the run itself reports it below
  }

  render::RunResult result;
  try {
    result = run(options, outputs);
  } catch (const services::RunTimeError& error) {
    return fail(options.program_name + " stopped with run-time error " + std::to_string(error.number()) +
                ": " + error.what());
  } catch (const render::OutputError& error) {
    // An output that fails as the run goes (a video's frames on a full disk) ends the run; returning
    // from here removes every temporary file.
    return fail(error.what());
  }

  try {
    render::write_outputs(options, result, outputs);
  } catch (const std::runtime_error& error) {
    return fail(error.what());
  }
  report_stop(options, result);
  // A replay seeds from the clock reading the session recorded; say so if it did not.
  if (options.recorded_seed_tick && result.seed_state &&
      recipes::seed_tick_of(*result.seed_state) != *options.recorded_seed_tick)
    std::fprintf(stderr, "%s: the replay was seeded at clock tick %lld, the session at %lld\n", kName,
                 static_cast<long long>(recipes::seed_tick_of(*result.seed_state)),
                 static_cast<long long>(*options.recorded_seed_tick));
  return 0;
}
