// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/options.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "canvas_version.h"
#include "recipe/numbers.h"
#include "recipe/recipe_file.h"
#include "services/clock_random.h"

namespace session {

namespace {

constexpr int kLargestScale = 16;

// Creates or empties the record file. Never waits: a FIFO that no program reads is refused at once (ENXIO),
// where waiting for a reader would leave the window unanswered. -1 after a message when it cannot.
int open_record_file(const char* program, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    std::fprintf(stderr, "%s: --record: cannot write %s: %s\n", program, path.c_str(),
                 error == ENXIO ? "no program reads from it" : std::strerror(error));
    return -1;
  }
  // Writes then wait for a slow reader rather than fail.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A decimal whole number in [min, max], read and reported as canvas-render reads its numbers ("010" is ten).
CLI::Validator whole_number(std::int64_t min, std::int64_t max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        try {
          text = std::to_string(recipes::parse_whole_number(text, min, max));
          return {};
        } catch (const recipes::NumberError& error) {
          return error.what();
        }
      },
      "", "");
}

// The key table of --help: the program's keys, then the window's own and the machine's.
std::string key_table(std::span<const services::ProgramKey> keys) {
  std::string table = "Keys:\n";
  const auto row = [&table](std::string label, std::string_view action) {
    label.resize(std::max<std::size_t>(label.size() + 1, 16), ' ');
    table.append("  ").append(label).append(action).append("\n");
  };
  for (const services::ProgramKey& key : keys) {
    std::string label(key.name);  // canvas-render's name, capitalised as on the key: "Enter", "Up", "+"
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    row(label, key.action);
  }
  row("F11", "fullscreen on / off");
  row("F12", "save the picture (with its recipe for canvas-render --replay)");
  row("Ctrl+Break", "end, when the program next takes a key or writes text");
  return table;
}

// The session --continue names, for this program. False after a message when there is none to carry on.
bool read_continued(const char* program, Options& options) {
  const std::string& path = *options.continue_path;
  try {
    options.continued = recipes::read_recipe_file(path);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: --continue: %s\n", program, error.what());
    return false;
  }
  if (options.continued->program != program) {
    std::fprintf(stderr, "%s: --continue: %s is a session of %s; carry it on with %s --continue\n", program,
                 path.c_str(), options.continued->program.c_str(), options.continued->program.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::optional<int> parse_options(const ProgramText& text, int argc, char** argv, Options& options) {
  CLI::App app{text.summary, text.name};
  app.footer(key_table(text.keys));
  app.set_version_flag("--version", std::string(text.name) + " " + kCanvasVersion);
  app.add_flag("--fullscreen", options.fullscreen, "start in fullscreen (F11 switches)");
  app.add_flag("--calm", options.calm,
               "reduce flashing: while most of the picture changes at once, show at most three new\n"
               "pictures a second (the run and its pictures are unchanged)");
  app.add_option("--scale", options.scale, "window at N times 640x480 (default: the largest that fits)")
      ->type_name("N")
      ->check(whole_number(1, kLargestScale));
  std::int64_t ticks = 0;
  app.add_option("--ticks", ticks,
                 "start the clock at T ticks after midnight instead of the time of day; the same T as\n"
                 "canvas-render --ticks gives the same pictures")
      ->type_name("T")
      ->check(whole_number(0, services::kTicksPerDay));
  app.add_option("--volume", options.volume, "sound level in percent of the full level")
      ->type_name("P")
      ->check(whole_number(0, 100))
      ->capture_default_str();
  std::string voice = services::voice_name(options.voice);
  app.add_option("--voice", voice, "clean: the square wave as made; speaker: as a small PC speaker gives it")
      ->type_name("clean|speaker")
      ->check(CLI::IsMember({"clean", "speaker"}))
      ->capture_default_str();
  std::string sync = options.sync ? "on" : "off";
  app.add_option("--sync", sync,
                 "on: each picture is shown when the sound that goes with it is heard; off: as it is drawn")
      ->type_name("on|off")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  app.add_option("--record", options.record,
                 "write the session's recipe to FILE as it goes (every key and the step it came in), for\n"
                 "canvas-render --replay FILE")
      ->type_name("FILE");
  app.add_option("--continue", options.continue_path,
                 "carry on the session in FILE (a --record recording, or a picture saved with F12): its\n"
                 "steps run again at once, then it goes on live; a session that ended goes on from just\n"
                 "before its end. With --record, the recording holds the whole session")
      ->type_name("FILE");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s %s\n", text.name, kCanvasVersion);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "%s: %s\nRun with --help for the options.\n", text.name, error.what());
    return 2;
  }
  if (app.count("--ticks") != 0 && options.continue_path) {
    // The session's own clock goes on from where it was.
    std::fprintf(stderr,
                 "%s: --ticks cannot go with --continue: the session sets the clock\nRun with --help for the "
                 "options.\n",
                 text.name);
    return 2;
  }
  if (app.count("--ticks") != 0) options.ticks = ticks;
  options.voice = *services::voice_named(voice);
  options.sync = sync == "on";
  // Read before the record file is emptied, which may be the same file.
  if (options.continue_path && !read_continued(text.name, options)) return 2;
  if (options.record && (options.record_fd = open_record_file(text.name, *options.record)) < 0) return 2;
  return std::nullopt;
}

}  // namespace session
