// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "services/machine.h"
#include "test_support/virtual_machine.h"
#include "tonecanvas/tonecanvas.h"

using namespace services;
using namespace std::string_literals;

namespace {

using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

struct Row {
  int row;
  int colour;
  std::string text;
};

// The help screen as a person reads it: row, colour and text of every row that is not blank.
std::vector<Row> expected_rows() {
  return {
      {2, 11, "                Kwartolens akoestisch tableau"},
      {3, 11, "                Kwartolen acoustic painting"},
      {4, 11, "                " + std::string(29, '*')},
      {6, 15, "   Elk geluid is proportioneel aan kleur, positie en grootte rechthoek"},
      {7, 15, "   Each sound is proportional to colour, position and size rectangle"},
      {9, 15, "                Press a key for changing SOUND properties:"},
      {11, 15, "      >   \x1A   = double lowest frequency"},
      {12, 15, "      >   \x1B   = halve lowest frequency"},
      {13, 15, "      >   \x18   = increase highest frequency by 10%"},
      {14, 15, "      >   \x19   = decrease highest frequency by 10%"},
      {15, 15, "      >  '.'  = toggle SOUND ON/OFF"},
      {16, 15, "      > ENTER = interval switch"},
      {17, 15, "      >  '0'  = CLSkoplat"},
      {18, 15, "      > SPACE = END"},
      {20, 15, "      " + std::string(53, '*')},
      {28, 3, "             -> Toets/Key..."},
  };
}

constexpr int kCreditsRow = 24;

// The pixels of one text row.
std::vector<std::uint8_t> row_pixels(const Pixels& pixels, int row) {
  const auto* first = pixels.data() + (row - 1) * 16 * kScreenWidth;
  return {first, first + 16 * kScreenWidth};
}

class HelpScreen : public ::testing::Test {
 protected:
  tonecanvas::CanvasRun run;
  tonecanvas::CanvasState& canvas = run.record;
  HelpScreen() { canvas = {}; }

  // Runs show_help_screen; when it waits for a key, records the screen and cursor and types `keys`.
  void run_with_keys(std::vector<KeyEvent> keys) {
    vm.platform.on_idle = [this, keys] {
      if (waited) return;
      waited = true;
      std::memcpy(help.data(), vm.machine.frame.pixels.data(), help.size());
      cursor_row = vm.machine.screen.cursor_row;
      cursor_column = vm.machine.screen.cursor_column;
      for (KeyEvent key : keys) vm.platform.type_key(key);
    };
    tonecanvas::show_help_screen();
  }

  test_support::VirtualMachine vm{12LL * 3600 * 1000000000};
  bool waited = false;
  Pixels help{};
  int cursor_row = 0;
  int cursor_column = 0;
};

TEST_F(HelpScreen, ShowsEveryRowInItsColourAndPlace) {
  run_with_keys({{' ', 57}});
  ASSERT_TRUE(waited);

  // The same texts written on a clean screen of a second machine, each at its row in its colour.
  Pixels reference{};
  {
    test_support::VirtualMachine other;
    set_graphics_screen(kGraphicsMode);
    for (const Row& row : expected_rows()) {
      set_text_cursor(row.row, 1);
      set_text_colour(row.colour);
      print_text(row.text);
    }
    std::memcpy(reference.data(), other.machine.frame.pixels.data(), reference.size());
  }

  for (int row = 1; row <= 30; ++row) {
    if (row == kCreditsRow) continue;
    const std::vector<std::uint8_t> seen = row_pixels(help, row);
    const std::vector<std::uint8_t> wanted = row_pixels(reference, row);
    int differing = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) differing += seen[i] != wanted[i];
    EXPECT_EQ(differing, 0) << "row " << row;
  }
  // The arrows are the code page's arrow glyphs, not blanks: their cells differ from one another.
  auto cell = [&](int row, int column) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        pixels.push_back(help[((row - 1) * 16 + y) * kScreenWidth + (column - 1) * 8 + x]);
    return pixels;
  };
  for (int row = 11; row <= 14; ++row) {
    EXPECT_NE(cell(row, 11), cell(19, 11)) << "row " << row;  // not blank
    for (int other = row + 1; other <= 14; ++other) EXPECT_NE(cell(row, 11), cell(other, 11));
  }
  // Every "=" of rows 11 to 18 in column 15, the key characters of rows 15 and 17 in column 11.
  for (int row = 11; row <= 18; ++row) EXPECT_EQ(cell(row, 15), cell(11, 15)) << "row " << row;
  EXPECT_NE(cell(11, 15), cell(19, 15));

  // The credits: colour 10 only, starting after 16 blank columns.
  const std::vector<std::uint8_t> credits = row_pixels(help, kCreditsRow);
  int lit = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t p = credits[y * kScreenWidth + x];
      EXPECT_TRUE(p == 0 || p == 10) << x << "," << y;
      if (p != 0) {
        ++lit;
        EXPECT_GE(x, 16 * 8);
      }
    }
  EXPECT_GT(lit, 0);

  // The cursor stands on row 29 after the last line end: nothing scrolled (row 2 matched above).
  EXPECT_EQ(cursor_row, 29);
  EXPECT_EQ(cursor_column, 1);
}

TEST_F(HelpScreen, AfterTheKeyTheScreenIsBlackAndTheSettingsStart) {
  run_with_keys({{' ', 57}});
  EXPECT_EQ(vm.count(0), kScreenWidth * kScreenHeight);
  EXPECT_EQ(vm.machine.screen.cursor_row, 1);
  EXPECT_EQ(vm.machine.screen.text_colour, 11);
  EXPECT_EQ(canvas.sound_on, 1);
  EXPECT_EQ(canvas.highest_frequency, 1200);
  EXPECT_EQ(canvas.lowest_frequency, 640);
  EXPECT_EQ(canvas.interval_on, 0);
  EXPECT_EQ(canvas.paint_colour, 0);
  EXPECT_EQ(canvas.last_key, "");  // SPACE ended the wait, not the program
  EXPECT_EQ(vm.machine.keyboard.waiting(), 0u);

  // Seeded with the clock's reading in single precision.
  const float seconds = static_cast<float>(clock_seconds());
  std::uint32_t bits;
  std::memcpy(&bits, &seconds, sizeof bits);
  EXPECT_EQ(vm.machine.random.state, bits);
}

TEST_F(HelpScreen, TheEndingKeyIsRemovedWholeAndASecondKeyActsInTheFirstStep) {
  run_with_keys({{0, 72}, {'.', 52}});  // up arrow ends the wait, full stop typed right after
  EXPECT_EQ(canvas.highest_frequency, 1200);
  EXPECT_EQ(vm.machine.keyboard.waiting(), 1u);
  vm.machine.random.scripted = {0.1, 0.9, 0.5, 0.5, 0.5, 0.5, 0.5};
  tonecanvas::composition_step();
  EXPECT_EQ(canvas.last_key, ".");
  EXPECT_EQ(canvas.sound_on, 0);
  EXPECT_EQ(canvas.highest_frequency, 1200);
}

TEST_F(HelpScreen, SoundsTheOpeningNoteBeforeWaiting) {
  std::vector<ToneRecord> log;
  vm.machine.sound.tone_log = &log;
  std::size_t tones_when_waiting = 0;
  vm.platform.on_idle = [&] {
    tones_when_waiting = log.size();
    vm.platform.type_key({'x', 45});
  };
  tonecanvas::show_help_screen();
  ASSERT_EQ(tones_when_waiting, 1u);
  // "o4l24d": D of octave 4 at 1188.43 Hz, 42 tone units of sound and 6 of silence.
  EXPECT_EQ(log[0].entry.divisor, 1004);
  EXPECT_EQ(log[0].entry.sound_units, 42u);
  EXPECT_EQ(log[0].entry.silence_units, 6u);
}

}  // namespace
