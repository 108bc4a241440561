// SPDX-License-Identifier: GPL-2.0-or-later
// Renders on threads side by side in one process give the same files, byte for byte, as the same renders
// run one per canvas-render process: each run keeps its own machine and program record.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/outputs.h"
#include "render/render.h"
#include "virtual_platform/virtual_platform.h"

namespace fs = std::filesystem;

namespace {

// One run to render in both ways: name is the stem of its output files, program and program_name
// give the same program as an enum for render::run and as the word passed to canvas-render, and
// ticks, steps and keys go to both unchanged.
struct Job {
  const char* name;
  render::ProgramName program;
  const char* program_name;
  std::int64_t ticks;
  int steps;
  const char* keys;
};

// Two runs of each program at once, so that two runs share neither program's record.
const Job kJobs[] = {
    {"t1", render::ProgramName::tonecanvas, "tonecanvas", 1234, 300,
     "space@0,right@3,up@10,.@50,enter@100,0@200"},
    {"t2", render::ProgramName::tonecanvas, "tonecanvas", 99999, 250, "a@0,0@5,left@7,.@40"},
    {"l1", render::ProgramName::linecanvas, "linecanvas", 4321, 4, "space@0,+@1,-@2,enter@3"},
    {"l2", render::ProgramName::linecanvas, "linecanvas", 0, 3, "x@0,-@1,-@2"},
};
// Suffixes of the five files each job writes under its name; the comparison reads exactly these,
// so both render paths must produce every one of them.
const char* const kOutputs[] = {".png", "-help.png", ".tones", ".json", ".wav"};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which the
// test's non-empty check then reports.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What canvas-render does with a run, into dir/NAME.*: tones and sound written as they come, the pictures
// and the state at the end.
void render_in_this_process(const Job& job, const fs::path& dir) {
  // Path stem shared by all five outputs, e.g. dir/threads/t1 for job t1.
  const std::string base = (dir / job.name).string();
  // Each output passes through resolve_output before its OutputFile is made; none is committed
  // until everything has been written.
  auto open = [](const std::string& path) { return render::OutputFile(render::resolve_output(path)); };
  render::OutputFile png = open(base + ".png"), help_png = open(base + "-help.png"),
                     tones = open(base + ".tones"), state = open(base + ".json"), wav = open(base + ".wav");
  // The writers must exist before render::run, because tones and samples reach them through
  // callbacks while the run is going.
  render::WavWriter wav_writer(wav, virtual_platform::VirtualPlatform::kSampleRate);
  render::RunRequest request;
  request.program = job.program;
  request.ticks = job.ticks;
  request.steps = job.steps;
  request.keys = recipes::parse_key_list(job.keys);
  // Both callbacks capture locals by reference; this holds only because they are called inside
  // render::run, which returns before those locals die.
  request.on_tone = [&](const services::ToneEntry& tone) { render::write_tone(tones, tone); };
  request.on_samples = [&](const float* samples, std::int64_t n) { wav_writer.write(samples, n); };
  const render::RunResult result = render::run(request);
  render::write_png(png, result.screen);
  // help_screen is optional; value() throws std::bad_optional_access if the run produced none,
  // which fails the test.
  render::write_png(help_png, result.help_screen.value());
  render::write_state(state, result);
  // The WAV is closed after the last samples have arrived and before any file is committed.
  wav_writer.close();
  // Commits every output only once all five have been written.
  for (render::OutputFile* file : {&png, &help_png, &tones, &wav, &state}) file->commit();
}

// The same run through the canvas-render executable at CANVAS_RENDER, with each job value passed
// as a flag and output paths matching the in-process ones.
void render_in_a_process(const Job& job, const fs::path& dir) {
  const std::string base = (dir / job.name).string();
  const std::vector<std::string> args = {CANVAS_RENDER, job.program_name,
                                         "--ticks",     std::to_string(job.ticks),
                                         "--steps",     std::to_string(job.steps),
                                         "--keys",      job.keys,
                                         "--png",       base + ".png",
                                         "--help-png",  base + "-help.png",
                                         "--tones",     base + ".tones",
                                         "--state",     base + ".json",
                                         "--wav",       base + ".wav"};
  // args is built before fork, so the child only reads it; if execv fails, the child leaves with
  // 127, which the status check below rejects.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    // execv takes char*; the strings stay alive in args until the exec replaces the child.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(CANVAS_RENDER, argv.data());
    ::_exit(127);
  }
  // Blocks until the child ends; anything but a normal exit with status 0 fails, naming the job.
  // The ASSERT returns only from this helper.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << job.name;
}

// The four jobs run at once on threads, then one after another as separate processes, and all
// twenty files must match byte for byte.
TEST(RenderSideBySide, ThreadsInOneProcessMatchOneProcessEach) {
  // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new directory's name.
  char pattern[] = "/tmp/render_threads_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  fs::create_directory(dir / "threads");
  fs::create_directory(dir / "processes");

  // Each thread captures its job from the static kJobs and dir by reference; both outlive the
  // joins below.
  std::vector<std::thread> threads;
  for (const Job& job : kJobs)
    threads.emplace_back([&job, &dir] { render_in_this_process(job, dir / "threads"); });
  // All threads must finish before the process runs and the comparisons start.
  for (std::thread& t : threads) t.join();
  for (const Job& job : kJobs) render_in_a_process(job, dir / "processes");

  for (const Job& job : kJobs)
    for (const char* output : kOutputs) {
      const std::string name = std::string(job.name) + output;
      const std::string in_thread = slurp(dir / "threads" / name);
      // Guards against both sides being empty (for example, both files missing), which would
      // otherwise compare equal.
      EXPECT_FALSE(in_thread.empty()) << name;
      // Comparing with == inside EXPECT_TRUE reports only the file name, not the binary contents.
      EXPECT_TRUE(in_thread == slurp(dir / "processes" / name)) << name << " differs";
    }
  // Skipped if an ASSERT in the test body has already ended it early.
  fs::remove_all(dir);
}

}  // namespace
