// SPDX-License-Identifier: GPL-2.0-or-later
// canvas-render run as a process, its outputs checked against values worked out from the programs' rules.
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kTickSeconds = 0.05492549321979919;
constexpr std::int64_t kNoon = 786520;  // the clock tick at 12:00
constexpr double kSamplesPerUnit = 48000.0 * 2048 / 1193180;

using Screen = std::vector<std::uint8_t>;

struct Outcome {
  int status = -1;  // the exit status; -1 if a signal ended the process
  int signal = 0;   // the signal that ended it
  long max_rss_kb = 0;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A case's name for the test list: its words, with anything but letters and digits as '_'.
std::string case_name(int index, const std::vector<std::string>& words) {
  std::string name = "case" + std::to_string(index);
  for (const std::string& word : words) {
    name += '_';
    for (const char c : word) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

// A scratch directory per test; the tool runs in it.
class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/render_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name) const { return dir_ / name; }

  // Starts the tool in the scratch directory, standard output and error going to files there.
  // `ignore_hangup`: as under nohup, SIGHUP ignored from the start.
  pid_t start(const std::vector<std::string>& args, bool ignore_hangup = false) const {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      if (ignore_hangup) ::signal(SIGHUP, SIG_IGN);
      std::vector<char*> argv{const_cast<char*>(CANVAS_RENDER)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(CANVAS_RENDER, argv.data());
      ::_exit(127);
    }
    return pid;
  }

  Outcome finish(pid_t pid) const {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                    usage.ru_maxrss, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return outcome;
  }

  Outcome run(const std::vector<std::string>& args) const { return finish(start(args)); }

  // Runs and expects success.
  void render(const std::vector<std::string>& args) const {
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }

  json state(const std::string& name) const { return json::parse(slurp(file(name))); }

  std::vector<std::string> tones(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream in(file(name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

struct Png {
  int width = 0, height = 0, bit_depth = 0, colour_type = 0;
  std::vector<png_color> palette;
  Screen pixels;
};

// libpng reports errors by longjmp: nothing with a destructor lives in this frame but the result.
bool read_png(const char* path, Png& png_out) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return false;
  }
  png_init_io(png, in);
  png_read_info(png, info);
  png_out.width = static_cast<int>(png_get_image_width(png, info));
  png_out.height = static_cast<int>(png_get_image_height(png, info));
  png_out.bit_depth = png_get_bit_depth(png, info);
  png_out.colour_type = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) != 0) png_out.palette.assign(palette, palette + entries);
  if (png_out.bit_depth == 8 && png_out.width == kWidth && png_out.height == kHeight) {
    png_out.pixels.resize(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) png_read_row(png, png_out.pixels.data() + y * kWidth, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  return true;
}

// The screen of a PNG written by the tool, after checking its format: 640x480, 8-bit indexed, the 16
// standard colours.
Screen screen_of(const fs::path& path) {
  Png png;
  EXPECT_TRUE(read_png(path.c_str(), png)) << path;
  EXPECT_EQ(png.width, kWidth);
  EXPECT_EQ(png.height, kHeight);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  const std::uint8_t kStandard[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                         {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                         {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                         {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  EXPECT_EQ(png.palette.size(), 16u);
  for (std::size_t i = 0; i < png.palette.size() && i < 16; ++i) {
    EXPECT_EQ(png.palette[i].red, kStandard[i][0]) << "colour " << i;
    EXPECT_EQ(png.palette[i].green, kStandard[i][1]) << "colour " << i;
    EXPECT_EQ(png.palette[i].blue, kStandard[i][2]) << "colour " << i;
  }
  if (png.pixels.empty()) png.pixels.assign(kWidth * kHeight, 255);
  return png.pixels;
}

struct Wav {
  SF_INFO info{};
  std::vector<float> samples;
};

Wav read_wav(const fs::path& path) {
  Wav wav;
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &wav.info);
  EXPECT_NE(sound, nullptr) << sf_strerror(nullptr);
  if (sound == nullptr) return wav;
  wav.samples.resize(static_cast<std::size_t>(wav.info.frames));
  sf_read_float(sound, wav.samples.data(), wav.info.frames);
  sf_close(sound);
  return wav;
}

// The random generator as the programs' rules give it: seeded with the clock reading's single-precision bit
// pattern, a linear congruential step per draw.
std::uint32_t seed_state_at(std::int64_t tick) {
  const float seconds = static_cast<float>(static_cast<double>(tick) * kTickSeconds);
  std::uint32_t bits;
  std::memcpy(&bits, &seconds, sizeof bits);
  return bits;
}

double draw(std::uint32_t& state) {
  state = state * 134775813u + 1u;
  return static_cast<double>(state >> 1) / 2147483648.0;
}

// Nearest whole number, halves to even (the default rounding mode).
long whole(double x) {
  return std::lrint(x);
}

void fill(Screen& screen, long x1, long y1, long x2, long y2, int colour) {
  for (long y = std::max(0L, std::min(y1, y2)); y <= std::min(479L, std::max(y1, y2)); ++y)
    for (long x = std::max(0L, std::min(x1, x2)); x <= std::min(639L, std::max(x1, x2)); ++x)
      screen[y * kWidth + x] = static_cast<std::uint8_t>(colour);
}

int differing_pixels(const Screen& a, const Screen& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return n + static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

unsigned divisor_of(double frequency) {
  return static_cast<unsigned>(1193182 / static_cast<long>(frequency));
}

// The help screen takes the opening note (48 tone units, about 1.5 clock ticks) before the key that ends
// its wait: the clock read for the seed is one tick on from the start.
TEST_F(Render, TonecanvasFirstStepIsTheRectangleAndToneOfItsSevenDraws) {
  render({"tonecanvas", "--ticks", std::to_string(kNoon), "--png", "step.png", "--tones", "tones.txt",
          "--state", "state.json"});
  const json s = state("state.json");
  std::uint32_t random = seed_state_at(kNoon + 1);
  ASSERT_EQ(s["seed_state"], random);
  EXPECT_EQ(s["steps"], 1);

  draw(random);  // the two draws of the sweep trigger (they lie far apart for this seed)
  draw(random);
  const float fx = static_cast<float>(draw(random)), fy = static_cast<float>(draw(random));
  const float fw = static_cast<float>(draw(random)), fh = static_cast<float>(draw(random));
  const float x = static_cast<float>(double{fx} * 640), y = static_cast<float>(double{fy} * 480);
  const float w = static_cast<float>((640.0 - x) * fw), h = static_cast<float>((480.0 - y) * fh);
  const float colour = static_cast<float>(std::floor(draw(random) * 16));
  EXPECT_EQ(s["fraction_x"], double{fx});
  EXPECT_EQ(s["fraction_height"], double{fh});
  EXPECT_EQ(s["rect_width"], double{w});
  EXPECT_EQ(s["paint_colour"], double{colour});
  EXPECT_EQ(s["highest_frequency"], 1200.0);
  EXPECT_EQ(s["lowest_frequency"], 640.0);
  EXPECT_EQ(s["last_key"], "");

  Screen expected(kWidth * kHeight, 0);
  fill(expected, whole(x), whole(y), whole(static_cast<float>(x + w)), whole(static_cast<float>(y + h)),
       static_cast<int>(colour));
  EXPECT_EQ(differing_pixels(screen_of(file("step.png")), expected), 0);

  const double frequency = std::sqrt(double{fx} * fy * fw * fh) * colour * 1200 / 16 + 640;
  const std::vector<std::string> expected_tones = {"1004 42 6",
                                                   std::to_string(divisor_of(whole(frequency))) + " 10 0"};
  EXPECT_EQ(tones("tones.txt"), expected_tones);
}

// The whole picture from the rules: the frame in colour 11, then 1000 lines of six draws each.
Screen linecanvas_picture(std::uint32_t& random, float line_size) {
  Screen screen(kWidth * kHeight, 0);
  fill(screen, 1, 1, 639, 1, 11);
  fill(screen, 639, 1, 639, 479, 11);
  fill(screen, 1, 479, 639, 479, 11);
  fill(screen, 1, 1, 1, 479, 11);
  const float left = 1, top = 1, width = 639, height = 479;
  for (int n = 1; n <= 1000; ++n) {
    const double r1 = draw(random);
    const float cx =
        static_cast<float>(line_size * r1 + ((draw(random) * 100) * (1 - double{line_size})) / 100);
    const double r3 = draw(random);
    const float cy =
        static_cast<float>(line_size * r3 + ((draw(random) * 100) * (1 - double{line_size})) / 100);
    const float half = static_cast<float>((1 - std::sqrt(draw(random))) * line_size);
    const int colour = 1 + n % 15;
    if (draw(random) < 0.5) {
      const long px = whole(static_cast<float>(left + double{cx} * width));
      fill(screen, px, whole(static_cast<float>(top + (double{cy} - half) * height)), px,
           whole(top + (double{cy} + half) * height), colour);
    } else {
      const long py = whole(static_cast<float>(top + double{cy} * height));
      fill(screen, whole(static_cast<float>(left + (double{cx} - half) * width)), py,
           whole(left + (double{cx} + half) * width), py, colour);
    }
  }
  return screen;
}

TEST_F(Render, LinecanvasFirstPictureIsTheFrameAndTheLinesOfItsDraws) {
  render({"linecanvas", "--ticks", std::to_string(kNoon), "--png", "picture.png", "--tones", "tones.txt",
          "--state", "state.json"});
  const json s = state("state.json");
  std::uint32_t random = seed_state_at(kNoon + 1);
  ASSERT_EQ(s["seed_state"], random);
  EXPECT_EQ(s["steps"], 1);
  EXPECT_EQ(s["line_size"], double{0.05f});
  EXPECT_EQ(s["line_number"], 1001.0);
  EXPECT_EQ(s["frame_width"], 639.0);
  EXPECT_EQ(s["last_key"], "");  // the poll after the pause found nothing

  EXPECT_EQ(differing_pixels(screen_of(file("picture.png")), linecanvas_picture(random, 0.05f)), 0);
  EXPECT_EQ(tones("tones.txt"), std::vector<std::string>{"1004 42 6"});
}

// '+' read after picture 1 doubles the line size for picture 2; ESC read after picture 2 ends the run there,
// with the screen as picture 2 left it.
TEST_F(Render, LinecanvasKeysActAfterTheirPictureAndEscEndsTheRun) {
  render({"linecanvas", "--ticks", "1000", "--steps", "5", "--keys", "space@0,+@1,esc@2", "--png",
          "picture.png", "--state", "state.json"});
  const json s = state("state.json");
  EXPECT_EQ(s["steps"], 2);
  EXPECT_EQ(s["line_size"], double{0.1f});
  EXPECT_EQ(s["last_key"], "\x1b");
  std::uint32_t random = s["seed_state"];
  linecanvas_picture(random, 0.05f);
  EXPECT_EQ(differing_pixels(screen_of(file("picture.png")), linecanvas_picture(random, 0.1f)), 0);
}

// SPACE after picture 1 switches the wait mode on: the note "o4l24c" sounds and the program waits for a key
// that the list never types, so the run stops there.
TEST_F(Render, LinecanvasWaitModeWithNoKeyLeftStopsAfterItsPicture) {
  const Outcome outcome = run({"linecanvas", "--steps", "3", "--keys", "space@0,space@1", "--state",
                               "state.json", "--tones", "tones.txt"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("after picture 1"), std::string::npos) << outcome.err;
  const json s = state("state.json");
  EXPECT_EQ(s["steps"], 1);
  EXPECT_EQ(s["last_key"], " ");
  EXPECT_EQ(tones("tones.txt"), (std::vector<std::string>{"1004 42 6", "1129 42 6"}));
}

// A SPACE typed at the wait leads to the next picture; it keeps the wait mode.
TEST_F(Render, LinecanvasSpaceAtTheWaitDrawsTheNextPicture) {
  render({"linecanvas", "--steps", "2", "--keys", "space@0,space@1,space@1,a@2", "--state", "state.json"});
  const json s = state("state.json");
  EXPECT_EQ(s["steps"], 2);
  EXPECT_EQ(s["last_key"], "a");  // read at the wait after picture 2: the wait mode is off again
}

// '0' in step 3 runs the centre sweep after that step's rectangle: 501 rising and 501 falling tones between
// 640 and 1200 Hz, and a black screen.
TEST_F(Render, TonecanvasSweepForcedByZeroLeavesTheScreenBlack) {
  render({"tonecanvas", "--ticks", "123", "--steps", "3", "--keys", "space@0,0@3", "--png", "swept.png",
          "--tones", "tones.txt", "--state", "state.json"});
  EXPECT_EQ(differing_pixels(screen_of(file("swept.png")), Screen(kWidth * kHeight, 0)), 0);
  const json s = state("state.json");
  EXPECT_EQ(s["steps"], 3);
  EXPECT_EQ(s["paint_colour"], 0.0);
  EXPECT_EQ(s["sweep_span"], 560.0);
  EXPECT_EQ(s["sweep_step"], -double{static_cast<float>(560.0 / 500)});
  EXPECT_EQ(s["last_key"], "0");

  const std::vector<std::string> lines = tones("tones.txt");
  ASSERT_EQ(lines.size(), 1u + 3 + 501 + 501);
  EXPECT_EQ(lines[0], "1004 42 6");
  const unsigned rising[] = {640, 641, 642, 643, 644, 646};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[4 + i], std::to_string(divisor_of(rising[i])) + " 3 0") << i;
  EXPECT_EQ(lines[4 + 500], std::to_string(divisor_of(1200)) + " 3 0");
  EXPECT_EQ(lines[4 + 501], std::to_string(divisor_of(1200)) + " 3 0");
  EXPECT_EQ(lines[4 + 502], std::to_string(divisor_of(1199)) + " 3 0");
  EXPECT_EQ(lines.back(), std::to_string(divisor_of(640)) + " 3 0");
}

// SPACE read in step 3 ends the program there: the screen, the tones and the sound are those of a run that
// stops after step 3 (whose queued tones also play out).
TEST_F(Render, TonecanvasSpaceEndsTheRunAtItsStep) {
  render({"tonecanvas", "--ticks", "5000", "--steps", "10", "--keys", "space@0,space@3", "--png", "ended.png",
          "--tones", "ended.txt", "--wav", "ended.wav", "--state", "ended.json"});
  render({"tonecanvas", "--ticks", "5000", "--steps", "3", "--png", "three.png", "--tones", "three.txt",
          "--wav", "three.wav"});
  const json s = state("ended.json");
  EXPECT_EQ(s["steps"], 3);
  EXPECT_EQ(s["last_key"], " ");
  EXPECT_EQ(differing_pixels(screen_of(file("ended.png")), screen_of(file("three.png"))), 0);
  EXPECT_EQ(tones("ended.txt"), tones("three.txt"));
  EXPECT_EQ(tones("ended.txt").size(), 4u);
  const Wav ended = read_wav(file("ended.wav")), three = read_wav(file("three.wav"));
  EXPECT_EQ(ended.samples, three.samples);
  EXPECT_GT(ended.samples.size(), 0u);
}

// Keys typed at the help screen: the first ends the wait and is thrown away, a second is read by step 1.
struct KeyCase {
  const char* keys;
  int steps;
  const char* field;
  double value;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.keys << " -> " << c.field;
}

class RenderKeys : public Render, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(RenderKeys, TonecanvasKeysActAtTheirSteps) {
  const KeyCase& c = GetParam();
  render({"tonecanvas", "--steps", std::to_string(c.steps), "--keys", c.keys, "--state", "state.json"});
  EXPECT_EQ(state("state.json")[c.field], c.value) << c.keys;
}

INSTANTIATE_TEST_SUITE_P(
    Render, RenderKeys,
    ::testing::Values(
        KeyCase{"up@0", 1, "highest_frequency", 1200},
        KeyCase{"space@0,up@0", 1, "highest_frequency", double{static_cast<float>(1200 * 1.1f)}},
        KeyCase{"space@0,up@2", 1, "highest_frequency", 1200},
        KeyCase{"space@0,left@1,left@2", 2, "lowest_frequency", 160},
        KeyCase{"space@0,.@1", 1, "sound_on", 0}, KeyCase{"space@0,enter@1", 1, "interval_on", 1},
        KeyCase{"space@0,ctrl-break@2,a@2", 5, "steps", 2},
        KeyCase{"space@0,ctrl-break@2", 3, "steps", 3},  // the break waits for a key to be taken
        KeyCase{"space@0,esc@1", 2, "steps", 2}),
    [](const ::testing::TestParamInfo<KeyCase>& param_info) {
      return case_name(static_cast<int>(param_info.index), {param_info.param.keys, param_info.param.field});
    });

// Ctrl+Break marks a break that is acted on at the next key the program takes: while painting that is the
// next key typed, and at the help screen the break ends the wait like a key and the program goes on until a
// key is typed. (A break at a wait that takes keys ends it at once: the keyboard tests show that.)
TEST_F(Render, CtrlBreakEndsTheProgramAtTheNextKeyTaken) {
  struct Case {
    const char* program;
    const char* keys;
    int steps_done;  // of 5
  };
  const Case cases[] = {
      {"tonecanvas", "space@0,ctrl-break@2", 5},      // no key after it: painting goes on
      {"tonecanvas", "space@0,ctrl-break@2,a@4", 4},  // the next key typed ends it
      {"linecanvas", "space@0,ctrl-break@2,a@3", 3},
      {"linecanvas", "space@0,ctrl-break@1,space@1", 1},  // the SPACE that would start the wait mode
      {"tonecanvas", "ctrl-break@0", 5},                  // ends the help screen's wait, as a key would
      {"linecanvas", "ctrl-break@0,a@3", 3},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run({c.program, "--steps", "5", "--keys", c.keys, "--state", "state.json"});
    ASSERT_EQ(outcome.status, 0) << c.keys << outcome.err;
    EXPECT_EQ(outcome.err, "") << c.program << " " << c.keys;
    EXPECT_EQ(state("state.json")["steps"], c.steps_done) << c.program << " " << c.keys;
  }
}

// With the sound switched off in step 1 only the opening note and step 1's tone sound.
TEST_F(Render, WavIsTheOpeningNoteAndTheTonesAt48000Hz) {
  render(
      {"tonecanvas", "--steps", "20", "--keys", "space@0,.@1", "--wav", "sound.wav", "--tones", "tones.txt"});
  EXPECT_EQ(tones("tones.txt").size(), 2u);
  const Wav wav = read_wav(file("sound.wav"));
  EXPECT_EQ(wav.info.samplerate, 48000);
  EXPECT_EQ(wav.info.channels, 1);
  EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

  // The note: 42 units at 1193182 / 1004 Hz; its rising zero crossings, counted over 40 of them.
  std::size_t start = 0;
  while (start < wav.samples.size() && std::fabs(wav.samples[start]) < 0.05f) ++start;
  const std::size_t span = static_cast<std::size_t>(40 * kSamplesPerUnit);
  ASSERT_GT(wav.samples.size(), start + span);
  int rising = 0;
  for (std::size_t i = start + 1; i < start + span; ++i)
    rising += wav.samples[i - 1] < 0 && wav.samples[i] >= 0;
  EXPECT_NEAR(rising, 1193182.0 / 1004 * span / 48000, 1.5);
  // The note and the rectangle's tone take 58 or 59 units in all; no more sound follows.
  EXPECT_LE(wav.samples.size(), static_cast<std::size_t>(60 * kSamplesPerUnit) + start);
}

TEST_F(Render, HelpPngShowsTheHelpScreenAsTheWaitBegins) {
  render({"tonecanvas", "--help-png", "help.png", "--steps", "2", "--png", "after.png"});
  const Screen help = screen_of(file("help.png"));
  // The colour of each text row (rows of 16 pixels): titles 11, keys 15, credits 10, prompt 3, blanks 0.
  auto colours_of_row = [&](int row) {
    std::set<int> colours;
    for (int y = (row - 1) * 16; y < row * 16; ++y)
      for (int x = 0; x < kWidth; ++x) colours.insert(help[y * kWidth + x]);
    return colours;
  };
  const std::set<int> blank{0};
  for (int row : {1, 5, 8, 10, 19, 21, 22, 23, 25, 26, 27, 29, 30})
    EXPECT_EQ(colours_of_row(row), blank) << row;
  for (int row : {2, 3, 4}) EXPECT_EQ(colours_of_row(row), (std::set<int>{0, 11})) << row;
  for (int row : {6, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 20})
    EXPECT_EQ(colours_of_row(row), (std::set<int>{0, 15}));
  EXPECT_EQ(colours_of_row(24), (std::set<int>{0, 10}));
  EXPECT_EQ(colours_of_row(28), (std::set<int>{0, 3}));
  // Row 2 starts with 16 spaces: nothing left of column 17.
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(help[y * kWidth + x], 0) << x << "," << y;
  // The help screen is gone once the painting begins.
  EXPECT_NE(screen_of(file("after.png")), help);
}

TEST_F(Render, HelpOptionPrintsTheUsage) {
  const Outcome outcome = run({"--help"});
  EXPECT_EQ(outcome.status, 0);
  for (const char* option :
       {"--ticks", "--steps", "--keys", "--png", "--help-png", "--tones", "--wav", "--state"})
    EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
}

// Every error names its problem, fails, and leaves no file behind, not even the outputs that could be
// written.
struct ErrorCase {
  std::vector<std::string> args;
  const char* named;  // the problem as the message names it
};
void PrintTo(const ErrorCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << '"' << arg << "\" ";
}

class RenderErrors : public Render, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RenderErrors, FailWithAMessageAndNoFile) {
  std::vector<std::string> args = GetParam().args;
  for (const char* output : {"--png", "out.png", "--state", "out.json", "--tones", "out.txt"})
    args.push_back(output);
  const Outcome outcome = run(args);
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.err.find(GetParam().named), std::string::npos) << outcome.err;
  EXPECT_EQ(files(), std::vector<std::string>{}) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Render, RenderErrors,
    ::testing::Values(
        ErrorCase{{"paintbrush"}, "paintbrush"}, ErrorCase{{}, "PROGRAM"},
        ErrorCase{{"tonecanvas", "--bogus"}, "--bogus"}, ErrorCase{{"tonecanvas", "--steps", "x"}, "--steps"},
        ErrorCase{{"tonecanvas", "--steps", "0"}, "--steps"},
        ErrorCase{{"tonecanvas", "--ticks", "-1"}, "--ticks"},
        ErrorCase{{"tonecanvas", "--ticks", "1573041"}, "--ticks"},
        ErrorCase{{"tonecanvas", "--keys", "space@0,foo@1"}, "foo"},
        ErrorCase{{"linecanvas", "--keys", "space"}, "space"},
        ErrorCase{{"linecanvas", "--keys", "a@x"}, "a@x"},
        ErrorCase{{"linecanvas", "--keys", "a@-1"}, "a@-1"},
        ErrorCase{{"tonecanvas", "--wav", "/nonexistent-directory/sound.wav"}, "sound.wav"},
        ErrorCase{{"tonecanvas", "--help-png", "."}, "directory"},
        ErrorCase{{"tonecanvas", "--wav", "out.png"}, "out.png"},
        ErrorCase{{"tonecanvas", "--wav", ""}, "--wav: the file name is empty"},
        ErrorCase{{"tonecanvas", "--ticks", "0x10"}, "--ticks: \"0x10\" is not a whole number"},
        ErrorCase{{"tonecanvas", "--ticks", "abc"}, "--ticks: \"abc\" is not a whole number"},
        ErrorCase{{"tonecanvas", "--ticks", "1e3"}, "--ticks: \"1e3\" is not a whole number"},
        ErrorCase{{"tonecanvas", "--ticks", "NaN"}, "--ticks: \"NaN\" is not a whole number"},
        ErrorCase{{"tonecanvas", "--ticks", "5 "}, "--ticks: \"5 \" is not a whole number"},
        ErrorCase{{"tonecanvas", "--ticks", "1573041"}, "1573041 is not in the range 0 to 1573040"},
        ErrorCase{{"tonecanvas", "--steps", "+5"}, "--steps: \"+5\" is not a whole number"},
        ErrorCase{{"tonecanvas", "--volume", "101"}, "--volume: 101 is not in the range 0 to 100"},
        ErrorCase{{"linecanvas", "--volume", "-1"}, "--volume: -1 is not in the range 0 to 100"},
        ErrorCase{{"tonecanvas", "--steps", "99999999999999999999"}, "is not in the range 1 to"},
        ErrorCase{{"tonecanvas", "--keys", "a@0x1"}, "\"0x1\" is not a whole number"}),
    [](const ::testing::TestParamInfo<ErrorCase>& param_info) {
      return case_name(static_cast<int>(param_info.index), param_info.param.args);
    });

// Leading zeros do not change the base: "010" is ten, for the ticks, the steps and a key's step.
TEST_F(Render, NumbersAreDecimal) {
  render({"tonecanvas", "--ticks", "010", "--steps", "03", "--keys", "space@00,up@02", "--state", "a.json"});
  render({"tonecanvas", "--ticks", "10", "--steps", "3", "--keys", "space@0,up@2", "--state", "b.json"});
  EXPECT_EQ(state("a.json"), state("b.json"));
  EXPECT_EQ(state("a.json")["steps"], 3);
}

// Opens a FIFO's reading end, waiting at most a minute for the tool to open its writing end.
std::FILE* read_fifo(const fs::path& fifo) {
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  pollfd wait_for_writer{fd, POLLIN, 0};
  if (::poll(&wait_for_writer, 1, 60'000) != 1) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, 0);
  return ::fdopen(fd, "r");
}

bool is_char_device(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

// Targets that are not regular files are written to, never replaced. Device nodes are made in the scratch
// directory where that is allowed, so that a fault cannot replace the system's own.
TEST_F(Render, DevicesAreWrittenToAndTheirErrorsReported) {
  auto device = [&](const char* name, unsigned minor) {
    const fs::path own = file(name);
    if (::mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return own;
    return fs::path("/dev") / name;
  };
  const fs::path full = device("full", 7), null = device("null", 3);

  const Outcome outcome = run({"tonecanvas", "--png", full, "--state", "state.json"});
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.err.find(full.string() + ": No space left on device"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(file("state.json")));
  // Any number of outputs may go to the null device.
  render({"tonecanvas", "--png", null, "--wav", null, "--tones", null, "--state", "/dev/null"});
  EXPECT_TRUE(is_char_device(full));
  EXPECT_TRUE(is_char_device(null));
}

// Standard output ("-") and a FIFO take the very bytes a file would.
TEST_F(Render, StandardOutputAndFifosTakeTheSameBytesAsAFile) {
  const std::vector<std::string> run_args = {"tonecanvas", "--steps", "30", "--keys", "space@0,0@2"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = run_args;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  render(with({"--png", "a.png", "--wav", "a.wav", "--tones", "a.txt", "--state", "a.json"}));
  for (const char* option : {"--png", "--wav", "--tones", "--state"}) {
    const Outcome outcome = run(with({option, "-"}));
    ASSERT_EQ(outcome.status, 0) << option << outcome.err;
    const std::string& bytes = outcome.out;
    const std::string expected = slurp(file(std::string("a.") + (option[3] == 'n'   ? "png"
                                                                 : option[3] == 'a' ? "wav"
                                                                 : option[3] == 'o' ? "txt"
                                                                                    : "json")));
    EXPECT_EQ(bytes, expected) << option;
  }

  ASSERT_EQ(::mkfifo(file("tones.fifo").c_str(), 0644), 0);
  const pid_t pid = start(with({"--tones", "tones.fifo", "--state", "b.json"}));
  std::FILE* fifo = read_fifo(file("tones.fifo"));
  ASSERT_NE(fifo, nullptr);
  std::string tones;
  for (int c; (c = std::fgetc(fifo)) != EOF;) tones.push_back(static_cast<char>(c));
  std::fclose(fifo);
  const Outcome outcome = finish(pid);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(tones, slurp(file("a.txt")));
  struct stat status {};
  ASSERT_EQ(::lstat(file("tones.fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A symbolic link is followed, whether its file exists yet or not, and stays a link; the temporary file is
// made beside the file it leads to.
TEST_F(Render, LinksAreFollowedAndStayLinks) {
  fs::create_directory(file("real"));
  fs::create_symlink("real/picture.png", file("picture.png"));
  fs::create_symlink("../state.json", file("real/state-link.json"));
  for (int round = 0; round < 2; ++round) {  // the targets are new, then they exist
    render({"tonecanvas", "--png", "picture.png", "--state", "real/state-link.json"});
    EXPECT_TRUE(fs::is_symlink(file("picture.png")));
    EXPECT_TRUE(fs::is_symlink(file("real/state-link.json")));
    EXPECT_EQ(files(), (std::vector<std::string>{"picture.png", "real", "state.json"}));
    std::vector<std::string> in_real;
    for (const auto& entry : fs::directory_iterator(file("real"))) in_real.push_back(entry.path().filename());
    std::sort(in_real.begin(), in_real.end());
    EXPECT_EQ(in_real, (std::vector<std::string>{"picture.png", "state-link.json"}));
    EXPECT_EQ(screen_of(file("real/picture.png")).size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_EQ(state("state.json")["steps"], 1);
  }
}

// Two options naming one file, by any spelling, are refused before anything is written.
TEST_F(Render, OneFileNamedByTwoOptionsIsRefused) {
  fs::create_directory(file("sub"));
  fs::create_symlink("a.png", file("link.png"));
  const std::string spellings[] = {"./a.png", (dir_ / "a.png").string(), "sub/../a.png", "link.png",
                                   "sub/../link.png"};
  for (const bool exists : {false, true}) {
    if (exists) std::ofstream(file("a.png")) << "before";
    for (const std::string& other : spellings) {
      const Outcome outcome = run({"tonecanvas", "--png", "a.png", "--state", other});
      EXPECT_NE(outcome.status, 0) << other;
      EXPECT_NE(outcome.err.find("--png and --state name the same file"), std::string::npos)
          << other << ": " << outcome.err;
      const std::vector<std::string> expected = exists ? std::vector<std::string>{"a.png", "link.png", "sub"}
                                                       : std::vector<std::string>{"link.png", "sub"};
      EXPECT_EQ(files(), expected) << other;
    }
    EXPECT_EQ(exists ? slurp(file("a.png")) : "before", "before");
  }
  const Outcome outcome = run({"tonecanvas", "--state", "-", "--tones", "/proc/self/fd/1"});
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.err.find("name the same file"), std::string::npos) << outcome.err;
}

// The temporary name stays within the limit on a file name's length, so the longest valid name works.
TEST_F(Render, TheLongestFileNameIsWritten) {
  const std::string name = std::string(251, 'n') + ".png";
  ASSERT_EQ(name.size(), 255u);
  render({"tonecanvas", "--png", name});
  EXPECT_EQ(files(), std::vector<std::string>{name});
}

// A render ended by a signal leaves none of its unfinished files behind, and ends by that signal.
TEST_F(Render, SignalMidRenderRemovesTheUnfinishedFiles) {
  ASSERT_EQ(::mkfifo(file("tones.fifo").c_str(), 0644), 0);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t pid = start({"tonecanvas", "--steps", "1000000", "--png", "picture.png", "--wav", "sound.wav",
                             "--state", "state.json", "--tones", "tones.fifo"});
    // The first tone read shows the render under way with every output open.
    std::FILE* fifo = read_fifo(file("tones.fifo"));
    ASSERT_NE(fifo, nullptr);
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof line, fifo), nullptr);
    ::kill(pid, signal_number);
    const Outcome outcome = finish(pid);
    std::fclose(fifo);
    EXPECT_EQ(outcome.signal, signal_number) << outcome.err;
    EXPECT_EQ(files(), std::vector<std::string>{"tones.fifo"}) << signal_number;
  }
}

// Tones go to their file as they are queued: a run ten times as long takes no more memory.
TEST_F(Render, LongRenderWithTonesRunsInFlatMemory) {
  const Outcome short_run = run({"tonecanvas", "--steps", "10000", "--tones", "short.txt"});
  const Outcome long_run = run({"tonecanvas", "--steps", "100000", "--tones", "long.txt"});
  ASSERT_EQ(short_run.status, 0) << short_run.err;
  ASSERT_EQ(long_run.status, 0) << long_run.err;
  EXPECT_GT(tones("long.txt").size(), 100000u);
  EXPECT_LT(long_run.max_rss_kb - short_run.max_rss_kb, 2048)
      << short_run.max_rss_kb << " KB, then " << long_run.max_rss_kb << " KB";
}

// Under nohup SIGHUP is ignored from the start, and stays ignored: the render goes on to its end.
TEST_F(Render, IgnoredHangupStaysIgnored) {
  ASSERT_EQ(::mkfifo(file("tones.fifo").c_str(), 0644), 0);
  constexpr int kSteps = 20000;  // more tones than the FIFO holds: the tool waits to write when SIGHUP comes
  const pid_t pid = start(
      {"tonecanvas", "--steps", std::to_string(kSteps), "--png", "picture.png", "--tones", "tones.fifo"},
      /*ignore_hangup=*/true);
  std::FILE* fifo = read_fifo(file("tones.fifo"));
  ASSERT_NE(fifo, nullptr);
  char line[64];
  ASSERT_NE(std::fgets(line, sizeof line, fifo), nullptr);
  ::kill(pid, SIGHUP);
  int lines = 1;
  while (std::fgets(line, sizeof line, fifo) != nullptr) ++lines;
  std::fclose(fifo);
  const Outcome outcome = finish(pid);
  EXPECT_EQ(outcome.status, 0) << outcome.err << " signal " << outcome.signal;
  EXPECT_EQ(lines, kSteps + 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"picture.png", "tones.fifo"}));
}

}  // namespace
