/*
 * Builds the command line from the program's name, summary and keys with CLI11, and parses it into
 * the caller's Options. Help and version are printed and give status 0, a bad command line gives a
 * message and status 2, and a successful parse gives no status, so that the program runs. Options
 * not given keep the values they came in with; voice and sync are parsed as words and turned into
 * their Options fields only after a successful parse.
 */
#include "platform/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "canvas_version.h"
#include "services/clock_random.h"

namespace platform {

namespace {

constexpr int kLargestScale = 16;

}  // namespace

std::optional<int> parse_options(const ProgramText& text, int argc, char** argv, Options& options) {
  CLI::App app{text.summary, text.name};
  app.footer(std::string("Keys:\n") + text.keys);
  app.set_version_flag("--version", std::string(text.name) + " " + kCanvasVersion);
  app.add_flag("--fullscreen", options.fullscreen, "start in fullscreen (F11 switches)");
  app.add_option("--scale", options.scale, "window at N times 640x480 (default: the largest that fits)")
      ->type_name("N")
      ->check(CLI::Range(1, kLargestScale));
  // Parsed into a local so that options.ticks is set only when --ticks was given; any value from 0
  // to kTicksPerDay is accepted.
  std::int64_t ticks = 0;
  app.add_option("--ticks", ticks,
                 "start the clock at T ticks after midnight instead of the time of day; the same T as\n"
                 "canvas-render --ticks gives the same pictures")
      ->type_name("T")
      ->check(CLI::Range(std::int64_t{0}, services::kTicksPerDay));
  app.add_option("--volume", options.volume, "sound level in percent of the full level")
      ->type_name("P")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  // Seeded from the incoming options, so the help shows the current choice as the default.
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

  try {
    // CLI11 reports --help and --version by throwing, so both are caught here.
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
  if (app.count("--ticks") != 0) options.ticks = ticks;
  options.voice = *services::voice_named(voice);
  options.sync = sync == "on";
  return std::nullopt;
}

}  // namespace platform
