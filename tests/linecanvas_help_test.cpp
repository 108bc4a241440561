// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "linecanvas/linecanvas.h"
#include "services/glyphs.h"
#include "services/machine.h"
#include "test_support/bits.h"
#include "test_support/checks.h"
#include "test_support/virtual_machine.h"

using namespace services;

namespace {

using test_support::Pixels;

struct HelpRow {
  int row;
  int colour;
  std::string text;
};

// The help screen apart from the credits line.
const HelpRow kHelpRows[] = {
    {7, 11, "                      Kwartolens tableau"},
    {8, 11, "                      Kwartolen painting"},
    {9, 11, "                      ******************"},
    {11, 15, "                      Active keys:"},
    {12, 15, "           >    '+' = double lines"},
    {13, 15, "           >    '-' = halve lines"},
    {14, 15, "           >  ENTER = default"},
    {15, 15, "           >  SPACE = Wait after pictures On (other key = Off)"},
    {16, 15, "           > ESCAPE = END"},
    {17, 15, "           ***************************************************"},
    {25, 3, "                   -> Toets/Key..."},
};
constexpr int kCreditsRow = 21;
constexpr int kCreditsColour = 10;
constexpr int kCreditsIndent = 13;

class LineCanvasHelpTest : public ::testing::Test {
 protected:
  linecanvas::LineCanvasRun run;
  linecanvas::LineCanvasState& state = run.record;
  // 12:00 as the time of day.
  LineCanvasHelpTest() : vm(12LL * 3600 * 1000000000) {
    state = {};
    vm.machine.sound.tone_log = &tones;
  }
  // Runs the help screen; `at_wait` acts for the user when the program waits for its key.
  void run_help_screen(std::function<void()> at_wait) {
    vm.platform.on_idle = [this, at_wait] {
      const std::function<void()> act = at_wait;  // a copy: the next line destroys this closure
      vm.platform.on_idle = nullptr;
      act();
    };
    linecanvas::show_help_screen();
  }

  std::vector<ToneRecord> tones;
  test_support::VirtualMachine vm;
};

TEST_F(LineCanvasHelpTest, HelpScreenHasItsRowsColoursAndColumnsExactly) {
  Pixels shown{};
  ScreenState screen_at_wait;
  run_help_screen([&] {
    std::copy(vm.machine.frame.pixels.begin(), vm.machine.frame.pixels.end(), shown.begin());
    screen_at_wait = vm.machine.screen;
    vm.platform.type_character('x');
  });

  // The credits line: 13 blank columns, then a short text in colour 10 that ends on its own row.
  int credits_end = 0;
  for (int column = 1; column <= kTextColumns; ++column)
    for (int y = (kCreditsRow - 1) * kGlyphHeight; y < kCreditsRow * kGlyphHeight; ++y)
      for (int x = (column - 1) * kGlyphWidth; x < column * kGlyphWidth; ++x) {
        const int p = shown[y * kScreenWidth + x];
        ASSERT_TRUE(p == 0 || p == kCreditsColour) << "column " << column;
        if (p != 0) credits_end = column;
      }
  EXPECT_GT(credits_end, kCreditsIndent + 10);
  EXPECT_LT(credits_end, kTextColumns);
  int first_credits_column = kTextColumns;
  for (int x = 0; x < kScreenWidth; ++x)
    for (int y = (kCreditsRow - 1) * kGlyphHeight; y < kCreditsRow * kGlyphHeight; ++y)
      if (shown[y * kScreenWidth + x] != 0) first_credits_column = std::min(first_credits_column, x / 8 + 1);
  EXPECT_EQ(first_credits_column, kCreditsIndent + 1);

  // Everything else, cell by cell: each row of text blank after its end, rows 1 to 6, the blank rows and
  // rows 26 to 30 black.
  for (int row = 1; row <= kTextRows; ++row) {
    if (row == kCreditsRow) continue;
    const HelpRow* text = nullptr;
    for (const HelpRow& r : kHelpRows)
      if (r.row == row) text = &r;
    for (int column = 1; column <= kTextColumns; ++column) {
      const std::size_t i = static_cast<std::size_t>(column - 1);
      const char c = text != nullptr && i < text->text.size() ? text->text[i] : ' ';
      ASSERT_TRUE(test_support::cell_shows_glyph(shown, row, column, static_cast<std::uint8_t>(c),
                                                 text != nullptr ? text->colour : 0))
          << "text row " << row << ", column " << column;
    }
  }

  // The cursor ended on row 26 with nothing scrolled, and the colour went back to 15 before the wait.
  EXPECT_EQ(screen_at_wait.cursor_row, 26);
  EXPECT_EQ(screen_at_wait.cursor_column, 1);
  EXPECT_EQ(screen_at_wait.text_colour, 15);
}

TEST_F(LineCanvasHelpTest, AfterTheKeyTheScreenIsBlackAndThePicturesSettingsAreSet) {
  run_help_screen([&] { vm.platform.type_character('x'); });
  EXPECT_EQ(vm.count(0), kScreenWidth * kScreenHeight);
  EXPECT_EQ(vm.machine.screen.text_colour, 11);  // the frame's colour
  EXPECT_EQ(state.frame_left, 1);
  EXPECT_EQ(state.frame_top, 1);
  EXPECT_EQ(state.frame_width, 639);
  EXPECT_EQ(state.frame_height, 479);
  EXPECT_EQ(test_support::float_bits(state.line_size), 0x3D4CCCCDu);
  EXPECT_EQ(state.last_key, "");
  EXPECT_EQ(vm.machine.random.state, test_support::float_bits(static_cast<float>(clock_seconds())));
  // The opening note "o4l24d", and nothing else.
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].entry.divisor, 1004);
  EXPECT_EQ(tones[0].entry.sound_units, 42u);
  EXPECT_EQ(tones[0].entry.silence_units, 6);
}

TEST_F(LineCanvasHelpTest, TheKeyThatEndsTheWaitIsThrownAwayWhole) {
  const struct {
    const char* what;
    std::function<void(virtual_platform::VirtualPlatform&)> press;
  } cases[] = {
      {"escape", [](auto& p) { p.type_character('\x1b'); }},
      {"space", [](auto& p) { p.type_character(' '); }},
      {"plus", [](auto& p) { p.type_character('+'); }},
      {"cursor up",
       [](auto& p) {
         p.type_key({0, scan_code::kUp});
       }},
      {"shift alone", [](auto& p) { p.report(virtual_platform::Event::modifier()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state = {};
    EXPECT_NO_THROW(run_help_screen([&] { c.press(vm.platform); }));
    EXPECT_EQ(state.last_key, "");
    EXPECT_EQ(state.line_size, linecanvas::kDefaultLineSize);
    EXPECT_EQ(vm.machine.keyboard.waiting(), 0u);
  }
}

TEST_F(LineCanvasHelpTest, KeyTypedBeforeTheWaitIsTakenAndTheKeyThatEndedItStays) {
  vm.platform.type_character('+');  // while the note sounds: it does not end the wait
  run_help_screen([&] { vm.platform.type_character('-'); });
  EXPECT_EQ(vm.machine.keyboard.waiting(), 1u);
  EXPECT_EQ(poll_key(), "-");
}

}  // namespace
