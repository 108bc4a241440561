// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/size_estimate.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

namespace render {

// Runs a shortened copy of the request: the same program and ticks, `steps` steps, and only the
// keys due by then, since later ones would never be typed. With counting, callbacks tally the
// tones, the sound samples and the frames at frame_rate. Time is taken from the step at a quarter
// of the run to its end and scaled up to all steps: with 100 steps, timing from step 25 to step
// 100 that takes 3 s gives 3 × 100 / 75 = 4 s.
TrialFigures trial_run(const RunRequest& request, int steps, int frame_rate, bool counting) {
  RunRequest trial;
  trial.program = request.program;
  trial.ticks = request.ticks;
  trial.steps = steps;
  for (const recipes::TimedKey& key : request.keys)
    if (key.at <= steps) trial.keys.push_back(key);
  TrialFigures figures;
  if (counting) {
    trial.on_tone = [&](const services::ToneEntry&) { ++figures.tones; };
    trial.on_samples = [&](const float*, std::int64_t count) { figures.sound_frames += count; };
    trial.frame_streams.push_back({[&](const std::uint8_t*) { ++figures.frames; }, frame_rate});
  }
  // The time of the steps after the first quarter: the start and the help screen are not a step's cost.
  using Clock = std::chrono::steady_clock;
  Clock::time_point quarter{};
  int quarter_step = 0;
  trial.on_step = [&](int step) {
    if (quarter_step == 0 && step >= steps / 4) {
      quarter = Clock::now();
      quarter_step = step;
    }
  };
  const RunResult result = run(trial);
  // Never below 1, even when the program ends before its first step.
  figures.steps = std::max(result.steps, 1);
  // A run that ends at or before the quarter step gives no timing, and seconds keeps the value
  // TrialFigures starts with.
  if (quarter_step > 0 && result.steps > quarter_step)
    figures.seconds = std::chrono::duration<double>(Clock::now() - quarter).count() * figures.steps /
                      (result.steps - quarter_step);
  return figures;
}

int trial_steps(ProgramName program, bool counting) {
  // A step is quick, a picture a thousand lines.
  if (session::program(program).unit == session::Unit::step) return counting ? 2000 : 40000;
  return counting ? 20 : 100;
}

// Groups the outputs by the file-system id the callback returns, skips directories it cannot
// place, and sums their bytes. A system whose sum exceeds its free bytes gets one message naming
// all its outputs, as with 3 GB and 2 GB against 4 GB free. Messages come in the map's order of
// id.
std::vector<std::string> outputs_that_do_not_fit(
    const std::vector<OutputSize>& outputs,
    const std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>(const std::string&)>&
        file_system_and_free_bytes) {
  struct FileSystem {
    std::uint64_t free = 0;
    std::uint64_t wanted = 0;
    std::string names;
    std::string directory;
  };
  std::map<std::uint64_t, FileSystem> systems;
  for (const OutputSize& output : outputs) {
    const auto found = file_system_and_free_bytes(output.directory);
    if (!found) continue;
    FileSystem& system = systems[found->first];
    // Each lookup on the same system overwrites the free count, so the last one stands.
    system.free = found->second;
    system.wanted += output.bytes;
    if (system.names.empty()) system.directory = output.directory;
    system.names += (system.names.empty() ? "" : " and ") + output.option + " " + shown_bytes(output.bytes);
  }
  std::vector<std::string> messages;
  for (const auto& [id, system] : systems)
    if (system.wanted > system.free)
      messages.push_back(system.names + " would not fit: " + shown_bytes(system.free) + " free in " +
                         system.directory);
  return messages;
}

// Uses decimal units, dividing by 1000 up to EB. Under 1000 the exact count is shown, and under 10
// of a unit one decimal is kept: 1,234,567 gives "1.2 MB", and 45,600,000 gives "46 MB".
std::string shown_bytes(std::uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1000 && unit < 6) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

// Seconds are rounded up, while minutes and hours are rounded by printf: 45.2 s gives "about 46
// s", 3000 s gives "about 50 min", and 7200 s gives "about 2.0 h".
std::string shown_duration(double seconds) {
  char text[32];
  if (seconds < 90)
    std::snprintf(text, sizeof text, "about %.0f s", std::ceil(seconds));
  else if (seconds < 90 * 60)
    std::snprintf(text, sizeof text, "about %.0f min", seconds / 60);
  else
    std::snprintf(text, sizeof text, "about %.1f h", seconds / 3600);
  return text;
}

}  // namespace render
