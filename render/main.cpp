// canvas-render: renders a run of tonecanvas or linecanvas offline, in virtual time.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "render/outputs.h"
#include "render/render.h"
#include "services/machine.h"
#include "virtual_platform/virtual_platform.h"

namespace {

constexpr const char* kName = "canvas-render";

// Progress on standard error, only when it is a terminal and only once the render has taken a second.
class Progress {
 public:
  Progress(const char* program, const char* unit, int steps)
      : program_(program),
        unit_(unit),
        steps_(steps),
        shown_(false),
        enabled_(::isatty(STDERR_FILENO) == 1) {}

  void step_done(int step) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %s %s %d of %d", kName, program_, unit_, step, steps_);
    std::fflush(stderr);
  }
  void finish() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  const char* program_;
  const char* unit_;
  int steps_;
  bool shown_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

bool same_file_name(const std::string& a, const std::string& b) {
  std::error_code ec_a, ec_b;
  const auto canonical_a = std::filesystem::weakly_canonical(a, ec_a);
  const auto canonical_b = std::filesystem::weakly_canonical(b, ec_b);
  return ec_a || ec_b ? a == b : canonical_a == canonical_b;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Renders a run of tonecanvas or linecanvas offline, in virtual time: the screen as a PNG, the\n"
      "sound as a WAV, the tone queue and the program's state.",
      kName};
  app.footer(
      "KEY: space enter esc up down left right home end pgup pgdn ins del f1 ... f10 shift ctrl-break "
      "comma,\n"
      "or one printable character (. 0 + - a H ...). N = 0: typed while the help screen waits (the key that\n"
      "ends the wait); tonecanvas, N >= 1: typed during step N before its key is read; linecanvas, N >= 1:\n"
      "typed while picture N is painted (read after it, by the poll after the pause or at the wait in wait\n"
      "mode). If a key ends the program before step N, the run stops there (exit status 0).\n"
      "\n"
      "Example: canvas-render tonecanvas --ticks 786520 --steps 500 --png picture.png --wav sound.wav");

  std::string program;
  std::int64_t ticks = 0;
  int steps = 1;
  std::string key_list = "space@0";
  std::string png, help_png, tones, wav, state;
  app.add_option("PROGRAM", program, "tonecanvas or linecanvas")
      ->required()
      ->check(CLI::IsMember({"tonecanvas", "linecanvas"}));
  app.add_option("--ticks", ticks, "clock reading at program start, in whole clock ticks since midnight")
      ->type_name("T")
      ->check(CLI::Range(std::int64_t{0}, services::kTicksPerDay))
      ->capture_default_str();
  app.add_option("--steps", steps,
                 "stop after N composition steps (tonecanvas) or N pictures (linecanvas), counted from 1;\n"
                 "the screen is then as that step or picture left it")
      ->type_name("N")
      ->check(CLI::Range(1, 1 << 30))
      ->capture_default_str();
  app.add_option("--keys", key_list, "comma-separated items KEY@N, typed in the order given")
      ->type_name("LIST")
      ->capture_default_str();
  app.add_option("--png", png,
                 "the screen at the stop: 640x480, 8-bit indexed PNG, pixel values = colour\n"
                 "indices 0..15, palette = the 16 standard colours")
      ->type_name("FILE");
  app.add_option("--help-png", help_png,
                 "the help screen as it stands when the program starts waiting for its\n"
                 "first key")
      ->type_name("FILE");
  app.add_option("--tones", tones,
                 "every tone-queue entry in order, the opening note included, one per line:\n"
                 "\"divisor sound_units silence_units\"")
      ->type_name("FILE");
  app.add_option("--wav", wav,
                 "the whole sound as 16-bit mono WAV at 48000 Hz, made by the same synthesis as\n"
                 "the live sound")
      ->type_name("FILE");
  app.add_option("--state", state,
                 "JSON: every field of the program's state record, plus \"seed_state\" and\n"
                 "\"steps\"")
      ->type_name("FILE");
  CLI11_PARSE(app, argc, argv);

  render::RunRequest request;
  request.program =
      program == "tonecanvas" ? render::ProgramName::tonecanvas : render::ProgramName::linecanvas;
  request.ticks = ticks;
  request.steps = steps;
  try {
    request.keys = render::parse_key_list(key_list);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "%s: --keys: %s\n", kName, error.what());
    return 2;
  }

  render::remove_output_files_on_signals();
  // Every output is opened before the run, so that a file that cannot be written stops the render at once.
  struct Output {
    const std::string* path;
    std::unique_ptr<render::OutputFile> file;
  };
  Output outputs[] = {
      {&png, nullptr}, {&help_png, nullptr}, {&tones, nullptr}, {&wav, nullptr}, {&state, nullptr}};
  for (Output& output : outputs) {
    if (output.path->empty()) continue;
    for (const Output& other : outputs)
      if (other.file && same_file_name(*other.path, *output.path))
        return fail(*output.path + " is named for two outputs");
    try {
      output.file = std::make_unique<render::OutputFile>(*output.path);
    } catch (const render::OutputError& error) {
      return fail(error.what());
    }
  }
  auto& [png_out, help_png_out, tones_out, wav_out, state_out] = outputs;

  std::optional<render::WavWriter> wav_writer;
  try {
    if (wav_out.file) wav_writer.emplace(*wav_out.file, virtual_platform::VirtualPlatform::kSampleRate);
  } catch (const render::OutputError& error) {
    return fail(error.what());
  }
  if (wav_writer)
    request.on_samples = [&](const float* samples, std::int64_t n) { wav_writer->write(samples, n); };
  request.record_tones = tones_out.file != nullptr;
  const char* unit = request.program == render::ProgramName::tonecanvas ? "step" : "picture";
  Progress progress(program.c_str(), unit, steps);
  request.on_step = [&](int step) { progress.step_done(step); };

  render::RunResult result;
  try {
    result = render::run(request);
  } catch (const services::RunTimeError& error) {
    progress.finish();
    return fail(program + " stopped with run-time error " + std::to_string(error.number()) + ": " +
                error.what());
  }
  progress.finish();

  try {
    if (png_out.file) render::write_png(*png_out.file, result.screen);
    if (help_png_out.file) {
      if (!result.help_screen) return fail(program + " never waited for a key at its help screen");
      render::write_png(*help_png_out.file, *result.help_screen);
    }
    if (tones_out.file) render::write_tones(*tones_out.file, result.tones);
    if (state_out.file) render::write_json(*state_out.file, result.state);
    if (wav_writer) wav_writer->close();
    for (Output& output : outputs)
      if (output.file) output.file->commit();
  } catch (const render::OutputError& error) {
    return fail(error.what());
  }

  if (result.stop == render::Stop::stalled && result.steps < steps) {
    if (result.steps == 0)
      std::fprintf(stderr,
                   "%s: %s waits at its help screen for a key and none is left to type; stopped there\n",
                   kName, program.c_str());
    else
      std::fprintf(stderr, "%s: %s waits after %s %d for a key and none is left to type; stopped there\n",
                   kName, program.c_str(), unit, result.steps);
  }
  return 0;
}
