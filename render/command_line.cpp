// SPDX-License-Identifier: GPL-2.0-or-later
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "canvas_version.h"
#include "recipe/numbers.h"
#include "recipe/picture.h"
#include "recipe/recipe.h"
#include "recipe/recipe_file.h"
#include "render/contact_sheet.h"
#include "render/gif.h"
#include "services/clock_random.h"
#include "services/speaker_voice.h"

namespace render {

namespace {

// The programs PROGRAM names.
std::vector<std::string> program_names() {
  // The names as session::programs() lists them, so PROGRAM takes exactly the programs that exist.
  std::vector<std::string> names;
  for (const session::ProgramInfo* program : session::programs()) names.emplace_back(program->name);
  return names;
}

// Shown at the top of --help.
constexpr const char* kDescription =
    "Renders a run of tonecanvas or linecanvas offline, in virtual time: the screen as a PNG, the\n"
    "sound as a WAV, the tone queue, the program's state, a video and an animated GIF.";

// Shown at the end of --help. It explains the KEY@N items of --keys and how FILE outputs are
// written.
constexpr const char* kFooter =
    "KEY: space enter esc up down left right home end pgup pgdn ins del f1 ... f10 shift ctrl-break comma,\n"
    "or one printable character (. 0 + - a H ...). N = 0: typed while the help screen waits (the key that\n"
    "ends the wait); tonecanvas, N >= 1: typed during step N before its key is read; linecanvas, N >= 1:\n"
    "typed while picture N is painted (read after it, by the poll after the pause or at the wait in wait\n"
    "mode). If a key ends the program before step N, the run stops there (exit status 0).\n"
    "ctrl-break marks a break that the program acts on at the next key it takes or the next text it writes:\n"
    "while painting it ends the program at the next key typed; at linecanvas's wait in wait mode at once; "
    "at\n"
    "the help screen it ends the wait like any key, and the program ends at the next key typed after that.\n"
    "Numbers are decimal whole numbers (010 is ten).\n"
    "\n"
    "FILE may be a device, a FIFO or - (standard output), which are written straight to; a regular file\n"
    "is replaced only once complete, and a symbolic link is followed.\n"
    "\n"
    "Example: canvas-render tonecanvas --ticks 786520 --steps 500 --png picture.png --wav sound.wav";

// The ranges of the number options.
constexpr int kMostFps = 240;
// The top of the --scale range given in its help text.
constexpr int kLargestScale = 8;

// A number option's text read as a decimal whole number in range; reports and returns false otherwise.
template <typename T>
bool read_number(const char* option, const std::string& text, std::int64_t min, std::int64_t max, T& value) {
  // parse_whole_number either returns a number in [min, max] or throws NumberError, so the cast to
  // T keeps the value when T holds that range. Per the help text, "010" reads as ten.
  try {
    value = static_cast<T>(recipes::parse_whole_number(text, min, max));
    return true;
  } catch (const recipes::NumberError& error) {
    // Prints "kName: option: reason" to standard error. The caller turns the false into the usage
    // status.
    std::fprintf(stderr, "%s: %s: %s\n", kName, option, error.what());
    return false;
  }
}

// --contact-sheet COLSxROWS, and what it goes with: --png alone, no --keys (each cell is its reading's own
// run), and a sheet no larger than a picture reader takes.
bool read_contact_sheet(const CLI::App& app, const std::string& text, Options& options) {
  // kMostCells matches the "1 to 64 each" of the option's help. kLargestSide bounds each side of
  // the finished sheet in pixels.
  constexpr int kMostCells = 64;
  constexpr int kLargestSide = 16384;
  // Columns are the text before the first x or X, and rows everything after it. For "4x3", columns
  // read "4" and rows read "3".
  const auto x = text.find_first_of("xX");
  Options::SheetSize size;
  if (x == std::string::npos) {
    std::fprintf(stderr, "%s: --contact-sheet: \"%s\" is not COLSxROWS (as 4x3)\n", kName, text.c_str());
    return false;
  }
  if (!read_number("--contact-sheet", text.substr(0, x), 1, kMostCells, size.columns) ||
      !read_number("--contact-sheet", text.substr(x + 1), 1, kMostCells, size.rows))
    return false;
  // Only an explicit --keys counts here. The default "space@0" is what starts each cell's run at
  // the help screen.
  if (app.count("--keys") != 0) {
    std::fprintf(stderr,
                 "%s: --contact-sheet: each picture is its clock reading's own run, started by SPACE at "
                 "the help screen; it takes no --keys\n",
                 kName);
    return false;
  }
  // The sheet is a single PNG, so every other output of a single run is refused, with its own
  // option name in the message.
  for (const OutputOption* other :
       {&options.help_png, &options.tones, &options.wav, &options.state, &options.video, &options.gif})
    if (other->name) {
      std::fprintf(stderr, "%s: --contact-sheet: the sheet is one picture (--png); %s is for a single run\n",
                   kName, other->option);
      return false;
    }
  // The sheet goes only to the --png file, so --png must be named.
  if (!options.png.name) {
    std::fprintf(stderr, "%s: --contact-sheet: say where the sheet goes with --png FILE\n", kName);
    return false;
  }
  // This runs after --scale has been read into video_scale. The sheet uses that value only when
  // --scale was given; otherwise it is drawn at 1, not at the video's default of 2.
  options.sheet_scale = app.count("--scale") != 0 ? options.video_scale : 1;
  // The size is worked out in 64 bits, so a large grid times a scale cannot overflow before the
  // comparison.
  const std::int64_t width = std::int64_t{sheet_width(size.columns)} * options.sheet_scale;
  const std::int64_t height = std::int64_t{sheet_height(size.rows)} * options.sheet_scale;
  if (width > kLargestSide || height > kLargestSide) {
    std::fprintf(stderr,
                 "%s: --contact-sheet: %s at scale %d would be %lldx%lld pixels, more than %d a side\n",
                 kName, text.c_str(), options.sheet_scale, static_cast<long long>(width),
                 static_cast<long long>(height), kLargestSide);
    return false;
  }
  // The size is stored only once every check has passed.
  options.contact_sheet = size;
  return true;
}

}  // namespace

// Fills options as it reads. It returns nullopt when the run should go ahead, or an exit status: 0
// after --help or --version, 2 for any fault.
std::optional<int> parse_command_line(int argc, char** argv, Options& options) {
  constexpr int kUsageError = 2;
  CLI::App app{kDescription, kName};
  app.footer(kFooter);

  // These options are taken as text and read after parsing by read_number. That way every number
  // follows the same decimal rules and range messages. The default key list types SPACE at the
  // help screen.
  std::string ticks = "0", steps = "1", key_list = "space@0", voice = "clean", volume = "100";
  app.add_option("PROGRAM", options.program_name, "tonecanvas or linecanvas (not needed with --replay)")
      ->check(CLI::IsMember(program_names()));
  std::string replay;
  // --ticks, --keys and --contact-sheet each exclude this option. --steps does not, so it can cut
  // a replay short or carry it further.
  CLI::Option* replay_option =
      app.add_option("--replay", replay,
                     "run a recorded session again: a recipe (--record of the live programs) or a\n"
                     "picture saved with F12; its program, clock and keys, up to where it ends\n"
                     "(--steps may say otherwise)")
          ->type_name("FILE");
  app.add_option("--ticks", ticks,
                 "clock reading at program start, in whole clock ticks since midnight,\n0 to " +
                     std::to_string(services::kTicksPerDay))
      ->type_name("T")
      ->capture_default_str()
      ->excludes(replay_option);
  app.add_option("--steps", steps,
                 "stop after N composition steps (tonecanvas) or N pictures (linecanvas), counted from 1,\n"
                 "1 to " +
                     std::to_string(recipes::kLatestStep) +
                     "; the screen is then as that step or picture left it")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("--keys", key_list, "comma-separated items KEY@N, typed in the order given")
      ->type_name("LIST")
      ->capture_default_str()
      ->excludes(replay_option);
  app.add_option("--png", options.png.name,
                 "the screen at the stop: 640x480, 8-bit indexed PNG, pixel values = colour\n"
                 "indices 0..15, palette = the 16 standard colours")
      ->type_name("FILE");
  app.add_option("--help-png", options.help_png.name,
                 "the help screen as it stands when the program starts waiting for its\n"
                 "first key")
      ->type_name("FILE");
  app.add_option("--tones", options.tones.name,
                 "every tone-queue entry in order, the opening note included, one per line:\n"
                 "\"divisor sound_units silence_units\", written as the tones are queued")
      ->type_name("FILE");
  app.add_option("--wav", options.wav.name,
                 "the whole sound as 16-bit mono WAV at 48000 Hz, made by the same synthesis as\n"
                 "the live sound (RF64 once it passes the 4 GB a WAV file can hold); by the name's\n"
                 "ending FLAC instead (.flac: the same samples, far smaller), Ogg Vorbis (.ogg, .oga) or\n"
                 "Ogg Opus (.opus)")
      ->type_name("FILE");
  app.add_option("--state", options.state.name,
                 "JSON: every field of the program's state record, plus \"seed_state\" and\n"
                 "\"steps\"")
      ->type_name("FILE");
  app.add_option("--video", options.video.name,
                 "what the window would have shown, with the sound of the WAV in step: FILE.mp4 (H.264\n"
                 "and AAC) or FILE.webm (VP9 and Opus)")
      ->type_name("FILE");
  app.add_option("--gif", options.gif.name,
                 "the screen as an animated GIF in the 16 colours, every frame exact, looping:\n"
                 "tonecanvas at --fps frames a second, linecanvas one frame per picture")
      ->type_name("FILE");
  // Left empty unless given. It is read only when --contact-sheet appears.
  std::string sheet;
  app.add_option("--contact-sheet", sheet,
                 "with --png: the pictures of clock readings --ticks, --ticks + 1, ... side by side,\n"
                 "COLS across and ROWS down (1 to 64 each), each the picture --png gives for its\n"
                 "reading, with the reading written under it; at --scale when given")
      ->type_name("COLSxROWS")
      ->excludes(replay_option);
  // An empty fps means --fps was not given. In that case options.frame_rate and
  // options.gif_frame_rate keep the values they came with.
  std::string fps, video_scale = "2", gif_delay = "100";
  app.add_option("--fps", fps,
                 "frames a second of the program's time: the video's, 1 to 240 (default 30),\n"
                 "and tonecanvas's GIF's, 1 to 50 (default 10)")
      ->type_name("N");
  app.add_option("--gif-delay", gif_delay,
                 "hundredths of a second each picture of linecanvas's GIF is shown, 2 to 65535")
      ->type_name("CS")
      ->capture_default_str();
  app.add_option("--scale", video_scale,
                 "the video and the GIF at N times 640x480, each pixel a sharp square, 1 to " +
                     std::to_string(kLargestScale))
      ->type_name("N")
      ->capture_default_str();
  app.add_option("--voice", voice,
                 "the voice of the WAV: clean, the square wave as made; speaker, as a small PC speaker\n"
                 "gives it")
      ->type_name("clean|speaker")
      ->check(CLI::IsMember({"clean", "speaker"}))
      ->capture_default_str();
  app.add_option("--volume", volume,
                 "sound level of the WAV and the video in percent of the full level, 0 to 100, as the\n"
                 "live programs' --volume")
      ->type_name("P")
      ->capture_default_str();
  app.set_version_flag("--version", std::string(kName) + " " + kCanvasVersion);
  // CLI11 signals --help and --version as parse errors too. app.exit prints the message and
  // returns 0 for those.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version end with status 0; every fault of the command line with the same status 2.
    return app.exit(error) == 0 ? 0 : kUsageError;
  }

  // The IsMember check lets only clean or speaker through, so this lookup is dereferenced only for
  // those two names.
  options.voice = *services::voice_named(voice);
  // These are read before read_contact_sheet, which uses the parsed video_scale. --gif-delay is
  // read even for a program whose GIF runs at --fps, so a bad default would fail here.
  if (!read_number("--volume", volume, 0, 100, options.volume) ||
      !read_number("--scale", video_scale, 1, 8, options.video_scale) ||
      !read_number("--gif-delay", gif_delay, kGifShortestDelay, kGifLongestDelay, options.gif_delay))
    return kUsageError;
  if (!fps.empty()) {
    if (!read_number("--fps", fps, 1, kMostFps, options.frame_rate)) return kUsageError;
    // One --fps sets both the video and the GIF rate. The GIF's tighter limit is checked later,
    // and only when a step-counting program writes a GIF.
    options.gif_frame_rate = options.frame_rate;
  }
  // A replay takes its program, clock reading, steps, keys and recorded seed tick from the recipe.
  // A torn last line is only reported, and the run goes on without it.
  if (app.count("--replay") != 0) {
    recipes::Recipe recipe;
    try {
      // read_recipe_file puts the path in front of each message it rethrows.
      recipe = recipes::read_recipe_file(replay);
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "%s: --replay: %s\n", kName, error.what());
      return kUsageError;
    }
    if (recipe.cut_line)
      std::fprintf(stderr, "%s: --replay: %s: line %d is cut short (no end of line); replayed without it\n",
                   kName, replay.c_str(), *recipe.cut_line);
    // PROGRAM is optional with --replay. When it is given, it must name the recorded program.
    if (!options.program_name.empty() && options.program_name != recipe.program) {
      std::fprintf(stderr, "%s: --replay: %s records %s, not %s\n", kName, replay.c_str(),
                   recipe.program.c_str(), options.program_name.c_str());
      return kUsageError;
    }
    options.replay = replay;
    options.program_name = recipe.program;
    options.ticks = recipe.ticks;
    // end_step() is the recipe's steps when it has an end line; otherwise it is its latest key's
    // step, and at least 1. An explicit --steps below replaces it.
    options.steps = recipe.end_step();
    options.keys = std::move(recipe.keys);
    options.recorded_seed_tick = recipe.seed_tick;
  } else if (options.program_name.empty()) {
    std::fprintf(
        stderr, "%s: PROGRAM is required (or --replay FILE)\nRun with --help for more information.\n", kName);
    return kUsageError;
  }
  // program_name here comes either through the IsMember check against programs() or from a recipe,
  // whose parser takes only tonecanvas or linecanvas.
  options.program = session::find_program(options.program_name)->id;
  // A program counting steps has a GIF at --fps frames a second, one counting pictures a frame a picture.
  const bool gif_at_fps = options.info().unit == session::Unit::step;
  // Only an explicit --gif-delay is refused. The default read above is simply left unused.
  if (gif_at_fps && app.count("--gif-delay") != 0) {
    std::fprintf(stderr,
                 "%s: --gif-delay: tonecanvas's GIF has --fps frames a second; --gif-delay sets how "
                 "long each picture of linecanvas's GIF is shown\n",
                 kName);
    return kUsageError;
  }
  // With no --fps, the rate checked is whatever gif_frame_rate already held.
  if (gif_at_fps && options.gif.name) {
    if (options.gif_frame_rate > kGifMostFramesPerSecond) {
      std::fprintf(stderr,
                   "%s: --fps: %d is too many frames a second for a GIF (1 to %d): its times are "
                   "whole hundredths of a second, and browsers slow down the shorter ones\n",
                   kName, options.gif_frame_rate, kGifMostFramesPerSecond);
      return kUsageError;
    }
  }
  // Without a replay, the clock reading comes from --ticks, default "0". With one, it came from
  // the recipe above.
  if (!options.replay && !read_number("--ticks", ticks, 0, services::kTicksPerDay, options.ticks))
    return kUsageError;
  // Steps are read on a plain run (default "1") or when a replay names --steps. The special
  // message catches only the exact text "0"; "00" falls to read_number's range error.
  if (!options.replay || app.count("--steps") != 0) {
    // A recipe's "steps":0 is a session that ended at its help screen, which its replay shows; a run asked
    // for on the command line goes at least one step past it.
    if (steps == "0") {
      std::fprintf(stderr,
                   "%s: --steps: 0 is not in the range 1 to %d (a recipe's \"steps\":0, a session "
                   "ended at its help screen, replays without --steps)\n",
                   kName, recipes::kLatestStep);
      return kUsageError;
    }
    if (!read_number("--steps", steps, 1, recipes::kLatestStep, options.steps)) return kUsageError;
  }
  // A replay stops here. Its keys came from the recipe, and CLI11 has already refused
  // --contact-sheet alongside it.
  if (options.replay) return std::nullopt;
  // This check comes after --png and the other outputs were parsed, since it tests which of them
  // were named.
  if (app.count("--contact-sheet") != 0 && !read_contact_sheet(app, sheet, options)) return kUsageError;
  try {
    // parse_key_list throws std::invalid_argument for a bad item. Its message is passed on after
    // the option name.
    options.keys = recipes::parse_key_list(key_list);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "%s: --keys: %s\n", kName, error.what());
    return kUsageError;
  }
  return std::nullopt;
}

}  // namespace render
