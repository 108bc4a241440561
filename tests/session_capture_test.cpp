// SPDX-License-Identifier: GPL-2.0-or-later
// A session kept by the recorder replays exactly in canvas-render's core: every picture taken during the
// session from the recipe it carries, and the whole session's tones from its recipe. The sessions run the
// real programs on the virtual backend, with keys at moments of their own, as a person would type them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <png.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "linecanvas/linecanvas.h"
#include "recipe/keys.h"
#include "recipe/picture.h"
#include "recipe/recipe.h"
#include "recipe/session_recorder.h"
#include "render/render.h"
#include "services/run.h"
#include "test_support/pressing_platform.h"
#include "tonecanvas/tonecanvas.h"
#include "virtual_platform/virtual_platform.h"

using namespace services;
using virtual_platform::Event;
using virtual_platform::VirtualPlatform;

namespace {

constexpr std::int64_t kMs = 1000000;

struct Picture {
  recipes::Screen screen;
  std::string recipe;
};

struct Session {
  std::string recipe;
  std::vector<Picture> pictures;
  std::vector<ToneEntry> tones;
};

struct TimedEvent {
  std::int64_t at_ms;
  Event event;
};

// Runs `program` from `start_ns` (time of day) with the events at their moments and pictures asked for at
// `picture_ms`; the program must end by a key.
Session live_session(const char* name, void (*program)(), std::int64_t start_ns,
                     const std::vector<TimedEvent>& events, const std::vector<std::int64_t>& picture_ms) {
  Session session;
  recipes::SessionRecorder recorder(name);
  recorder.on_lines = [&](const std::string& lines) { session.recipe += lines; };
  recorder.on_picture = [&](const recipes::Screen& screen, const std::string& recipe) {
    session.pictures.push_back({screen, recipe});
  };
  VirtualPlatform platform(start_ns);
  std::deque<std::int64_t> at;
  for (std::int64_t ms : picture_ms) at.push_back(ms * kMs);
  // F12 at the given moments.
  test_support::PressingPlatform picturing(
      platform, [&recorder] { recorder.request_picture(); }, at);
  Machine machine(picturing);
  machine.observer = &recorder;
  machine.sound.on_tone = [&](const ToneEntry& tone) { session.tones.push_back(tone); };
  for (const TimedEvent& e : events) platform.report_at(e.at_ms * kMs, e.event);
  EXPECT_EQ(run_program_on(machine, name, program), 0);
  recorder.finish();
  return session;
}

render::RunResult replay(const std::string& text, std::vector<ToneEntry>* tones = nullptr) {
  const recipes::Recipe recipe = recipes::parse_recipe(text);
  render::RunRequest request;
  request.program =
      recipe.program == "tonecanvas" ? render::ProgramName::tonecanvas : render::ProgramName::linecanvas;
  request.ticks = recipe.ticks;
  request.steps = recipe.end_step();
  request.keys = recipe.keys;
  if (tones != nullptr) request.on_tone = [tones](const ToneEntry& tone) { tones->push_back(tone); };
  render::RunResult result = render::run(request);
  EXPECT_TRUE(result.seed_state);
  if (recipe.seed_tick && result.seed_state) {
    EXPECT_EQ(recipes::seed_tick_of(*result.seed_state), *recipe.seed_tick);
  }
  return result;
}

void expect_replays_exactly(const Session& session, std::size_t pictures) {
  ASSERT_EQ(session.pictures.size(), pictures);
  for (const Picture& picture : session.pictures) {
    SCOPED_TRACE(picture.recipe);
    EXPECT_TRUE(replay(picture.recipe).screen == picture.screen);
  }
  SCOPED_TRACE(session.recipe);
  std::vector<ToneEntry> tones;
  const render::RunResult result = replay(session.recipe, &tones);
  EXPECT_EQ(result.stop, render::Stop::program_ended);
  ASSERT_EQ(tones.size(), session.tones.size());
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].divisor, session.tones[i].divisor) << i;
    EXPECT_EQ(tones[i].sound_units, session.tones[i].sound_units) << i;
    EXPECT_EQ(tones[i].silence_units, session.tones[i].silence_units) << i;
  }
}

Event key(char c, std::uint8_t scan = 0) {
  return Event::typed(KeyEvent{static_cast<std::uint8_t>(c), scan});
}

TEST(SessionCapture, TonecanvasSessionReplaysExactly) {
  // Shift alone ends the help wait; the keys then change the tone range, start a sweep and the pacing
  // delay; SPACE ends. Pictures are asked for at the help screen, while painting and three times during the
  // sweep, which is one step: those three come at its end. The clock starts in the middle of a tick.
  const std::int64_t start = tick_start_ns(786520) + 20 * kMs;
  const Session session =
      live_session("tonecanvas", tonecanvas::run, start,
                   {{400, Event::modifier()},
                    {900, Event::typed(KeyEvent{0, scan_code::kUp})},
                    {1300, Event::typed(KeyEvent{224, scan_code::kRight})},  // a grey cursor key
                    {1800, key('0')},
                    {2600, key('\r')},
                    {3200, key('\r')},
                    {3900, key(' ', scan_code::kSpace)}},
                   {150, 1000, 1850, 2900, 3500});
  expect_replays_exactly(session, 3);
  EXPECT_NE(session.recipe.find("\"key\":\"shift\""), std::string::npos);
}

TEST(SessionCapture, LinecanvasSessionReplaysExactly) {
  // '+' ends a pause early; SPACE turns on the wait mode, where a picture is asked for while the program
  // waits; Ctrl+Break is acted on only at the next key, which ends the program.
  const Session session = live_session("linecanvas", linecanvas::run, tick_start_ns(1000),
                                       {{300, key('a')},
                                        {800, key('+')},
                                        {2100, key(' ')},
                                        {3600, key('-')},
                                        {4000, Event::ctrl_break()},
                                        {5200, key('q')}},
                                       {1200, 3000, 4500});
  expect_replays_exactly(session, 3);
  // The picture at the wait: its replay waits there too, at the same picture.
  const recipes::Recipe at_wait = recipes::parse_recipe(session.pictures[1].recipe);
  EXPECT_EQ(replay(session.pictures[1].recipe).stop, render::Stop::stalled);
  EXPECT_GE(at_wait.end_step(), 2);
  EXPECT_NE(session.recipe.find("ctrl-break"), std::string::npos);
}

TEST(Recipe, TextRoundTripsEveryKindOfKey) {
  recipes::Recipe recipe;
  recipe.program = "linecanvas";
  recipe.ticks = 1573040;
  recipe.seed_tick = 0;
  recipe.keys = {{*recipes::key_named("shift"), 0},         {*recipes::key_named("+"), 1},
                 {*recipes::key_named("comma"), 1},         {*recipes::key_named("f10"), 2},
                 {{recipes::Key::Kind::key, {9, 15}}, 3},    // a tab: no name
                 {{recipes::Key::Kind::key, {'Y', 15}}, 3},  // 'Y' from another key than Y's
                 {*recipes::key_named("ctrl-break"), 4}};
  recipe.steps = 4;
  const std::string text = recipes::to_text(recipe);
  const recipes::Recipe back = recipes::parse_recipe(text);
  EXPECT_EQ(back.program, recipe.program);
  EXPECT_EQ(back.ticks, recipe.ticks);
  EXPECT_EQ(back.seed_tick, recipe.seed_tick);
  EXPECT_EQ(back.steps, recipe.steps);
  ASSERT_EQ(back.keys.size(), recipe.keys.size());
  for (std::size_t i = 0; i < back.keys.size(); ++i) {
    EXPECT_EQ(back.keys[i].key, recipe.keys[i].key) << i;
    EXPECT_EQ(back.keys[i].at, recipe.keys[i].at) << i;
  }
  EXPECT_EQ(recipes::to_text(back), text);
}

TEST(Recipe, RejectsWhatItCannotReplay) {
  const std::string header = R"({"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":5})";
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {"", "empty"},
      {"{\"format\":\"other\"}", "not a canvas recipe"},
      {R"({"format":"canvas-recipe","version":2,"program":"tonecanvas","ticks":5})", "newer"},
      {R"({"format":"canvas-recipe","version":1,"program":"paint","ticks":5})", "program"},
      {R"({"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":1573041})", "ticks"},
      {header + "\n{\"at\":1,\"key\":\"hyper\"}", "unknown key"},
      {header + "\n{\"at\":2,\"key\":\"a\"}\n{\"at\":1,\"key\":\"b\"}", "order"},
      {header + "\n{\"steps\":3}\n{\"at\":4,\"key\":\"a\"}", "follow"},
      {header + "\nnot json", "line 2"},
      // Every field of its type, nested values refused at any depth (a deep one once overran the stack).
      {R"({"format":1,"version":1,"program":"tonecanvas","ticks":5})", "\"format\" is not a string"},
      {R"({"format":null,"version":1,"program":"tonecanvas","ticks":5})", "\"format\" is not a string"},
      {R"({"format":"canvas-recipe","version":1,"program":["tonecanvas"],"ticks":5})", "\"program\""},
      {header + "\n{\"at\":0,\"key\":" + std::string(2000, '[') + std::string(2000, ']') + "}", "\"key\""},
      {header + "\n{\"at\":0,\"key\":" + std::string(100000, '[') + std::string(100000, ']') + "}", "line 2"},
      {header + "\n{\"at\":\"1\",\"key\":\"a\"}", "\"at\" is not a whole number"},
      {header + "\n{\"at\":1,\"char\":null,\"scan\":2}", "\"char\""},
      {header + "\n{\"at\":1,\"at\":2,\"key\":\"a\"}", "twice"},
      // One range of steps for the recipe and the command line.
      {header + "\n{\"at\":1073741825,\"key\":\"a\"}", "\"at\" is out of range"},
      {header + "\n{\"steps\":2147483647}", "\"steps\" is out of range"},
      // A line cut short is left out only at the very end.
      {header + "\n{\"at\":9\n{\"at\":10,\"key\":\"a\"}\n", "line 2"},
      // What follows a NUL is read too; a number too long for 64 bits is out of range, not a fraction; no
      // key comes after the end or on its line.
      {header + "\n{\"at\":0,\"key\":\"space\"}" + std::string(1, '\0') + "{\"at\":-5,\"bogus\n",
       "line 2: not a JSON object"},
      {header + "\n{\"at\":99999999999999999999999,\"key\":\"a\"}", "\"at\" is out of range"},
      {header + "\n{\"at\":5,\"key\":\"a\"}\n{\"steps\":3}", "line 3: the session ends at step 3"},
      {header + "\n{\"at\":1,\"key\":\"a\",\"steps\":3}", "a key on the end line"},
      {"{\"format\":\"canvas-rec", "line 1"},
  };
  for (const auto& c : cases) {
    try {
      recipes::parse_recipe(c.text);
      ADD_FAILURE() << c.text;
    } catch (const recipes::RecipeError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

// The longest line is the same with either end of line.
TEST(Recipe, LineLimitCountsTheLineWithoutItsEnd) {
  const std::string header = R"({"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":5})";
  std::string line = R"({"at":1,"key":"a","note":"")"
                     "}";
  line.insert(line.size() - 2, recipes::kMostLineBytes - line.size(), 'x');
  ASSERT_EQ(line.size(), recipes::kMostLineBytes);
  EXPECT_EQ(recipes::parse_recipe(header + "\n" + line + "\n").keys.size(), 1u);
  EXPECT_EQ(recipes::parse_recipe(header + "\r\n" + line + "\r\n").keys.size(), 1u);
  EXPECT_THROW(recipes::parse_recipe(header + "\r\n" + line + "x\r\n"), recipes::RecipeError);
}

TEST(Recipe, MessagesShowOnlyAShortEscapedExcerpt) {
  const std::string header = R"({"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":5})";
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\\u001b[2J\\u00e9";
  try {
    recipes::parse_recipe(header + "\n{\"at\":1,\"key\":\"" + name + "\"}\n");
    ADD_FAILURE() << "read";
  } catch (const recipes::RecipeError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("unknown key \"\\x1b[2J"), std::string::npos) << message;
    EXPECT_LT(message.size(), 100u) << message;
    for (const char c : message) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << message;
  }
}

TEST(Recipe, RecordingCutInItsLastLineReplaysTheKeysBeforeIt) {
  std::string text = R"({"format":"canvas-recipe","version":1,"program":"tonecanvas","ticks":5})"
                     "\n";
  for (int at = 0; at < 160; ++at) text += "{\"at\":" + std::to_string(at) + ",\"key\":\"x\"}\n";
  const recipes::Recipe recipe = recipes::parse_recipe(text + "{\"at\":9");
  EXPECT_EQ(recipe.keys.size(), 160u);
  EXPECT_EQ(recipe.cut_line, 162);
  EXPECT_EQ(recipe.end_step(), 159);
  EXPECT_FALSE(recipes::parse_recipe(text).cut_line);
}

TEST(KeySchedule, GivesEachStepItsKeysInTheOrderGiven) {
  const auto timed = [](char c, int at) {
    return recipes::TimedKey{*recipes::key_named(std::string(1, c)), at};
  };
  const std::vector<recipes::TimedKey> keys = {timed('a', 2), timed('b', 0), timed('c', 2), timed('d', 5),
                                               timed('e', 2)};
  const auto names = [](std::span<const recipes::TimedKey> span) {
    std::string text;
    for (const recipes::TimedKey& key : span) text += *recipes::key_name(key.key);
    return text;
  };
  recipes::KeySchedule in_order(keys);
  std::string seen;
  for (int step = 0; step <= 6; ++step) seen += std::to_string(step) + ":" + names(in_order.at(step)) + " ";
  EXPECT_EQ(seen, "0:b 1: 2:ace 3: 4: 5:d 6: ");
  // Asked out of order, as nothing in a run does, it answers the same.
  recipes::KeySchedule any_order(keys);
  EXPECT_EQ(names(any_order.at(5)), "d");
  EXPECT_EQ(names(any_order.at(2)), "ace");
  EXPECT_EQ(names(any_order.at(2)), "ace");
  EXPECT_EQ(names(any_order.at(0)), "b");
  EXPECT_EQ(names(any_order.at(7)), "");
}

// A scratch directory, and the environment variables a case sets, put back afterwards.
class PictureFiles : public ::testing::Test {
 protected:
  PictureFiles() {
    char name[] = "/tmp/picture-files-XXXXXX";
    dir = mkdtemp(name);
    for (const char* variable : {"XDG_PICTURES_DIR", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(variable);
      saved.emplace_back(variable, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(variable);
    }
  }
  ~PictureFiles() override {
    for (const auto& [variable, value] : saved)
      value ? setenv(variable, value->c_str(), 1) : unsetenv(variable);
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

void write_itxt_picture(const std::string& path, const recipes::Screen& screen, const std::string& recipe) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16] = {};
  png_set_PLTE(png, info, palette, 16);
  png_text text{};
  text.compression = PNG_ITXT_COMPRESSION_NONE;
  text.key = const_cast<char*>(recipes::kRecipeKeyword);
  text.text = const_cast<char*>(recipe.c_str());
  text.itxt_length = recipe.size();
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y) png_write_row(png, screen.data() + y * kScreenWidth);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

TEST_F(PictureFiles, DirectoryIsTheFirstOfTheUsersChoicesThatExists) {
  setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(recipes::pictures_directory(), ".");
  std::filesystem::create_directories(dir + "/Pictures");
  EXPECT_EQ(recipes::pictures_directory(), dir + "/Pictures");
  std::filesystem::create_directories(dir + "/.config");
  std::filesystem::create_directories(dir + "/Art");
  std::ofstream(dir + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    "XDG_PICTURES_DIR=\"$HOME/Art\"\n";
  EXPECT_EQ(recipes::pictures_directory(), dir + "/Art");
  setenv("XDG_PICTURES_DIR", (dir + "/missing").c_str(), 1);  // not a directory: passed over
  EXPECT_EQ(recipes::pictures_directory(), dir + "/Art");
  setenv("XDG_PICTURES_DIR", dir.c_str(), 1);
  EXPECT_EQ(recipes::pictures_directory(), dir);
}

TEST_F(PictureFiles, SavedPictureNeverReplacesAFileAndCarriesItsRecipe) {
  recipes::Screen screen(kScreenWidth * kScreenHeight);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 7 % 16);
  const std::string recipe = "{\"format\":\"canvas-recipe\"}\n{\"steps\":3}\n";
  const std::time_t when = 1765596000;
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) paths.push_back(recipes::save_picture(dir, "linecanvas", when, screen, recipe));
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = dir + "/linecanvas-" + stamp;
  EXPECT_EQ(paths, (std::vector<std::string>{stem + ".png", stem + "-2.png", stem + "-3.png"}));
  const recipes::PngPicture back = recipes::read_png(paths[1]);
  EXPECT_TRUE(back.pixels == screen);
  EXPECT_EQ(back.recipe, recipe);
  // Nothing else is left in the directory: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}),
            3);
  // The same recipe in an international text chunk (iTXt), whose text has a length of its own.
  const std::string itxt_path = dir + "/itxt.png";
  write_itxt_picture(itxt_path, screen, recipe);
  EXPECT_EQ(recipes::read_png(itxt_path).recipe, recipe);
  std::filesystem::remove(itxt_path);
  try {
    recipes::save_picture(dir + "/missing", "linecanvas", when, screen, recipe);
    ADD_FAILURE() << "saved into a directory that does not exist";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(dir + "/missing"), std::string::npos) << error.what();
  }
}

}  // namespace
