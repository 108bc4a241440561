// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "services/machine.h"
#include "services/run.h"
#include "test_support/checks.h"
#include "test_support/virtual_machine.h"

using namespace services;

namespace {

using Pixels = std::vector<std::pair<int, int>>;  // (x, y), sorted

// Values that cannot be converted to a pixel coordinate, used with the unconvertible-point cases.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Members are built before the constructor body runs, so vm exists when the screen is opened.
// Every TEST_F therefore starts with the graphics screen open on vm's machine.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() { set_graphics_screen(kGraphicsMode); }

  // Every pixel that is not colour 0, in (x, y) order.
  Pixels drawn() const {
    // x is the outer loop, so pixels come out sorted by x and then by y, the order the expected
    // Pixels lists are written in.
    Pixels out;
    for (int x = 0; x < kScreenWidth; ++x)
      for (int y = 0; y < kScreenHeight; ++y)
        if (vm.pixel(x, y) != 0) out.emplace_back(x, y);
    return out;
  }

  // The cell at (row, column) holds `code`'s glyph in `colour` on colour 0, pixel for pixel.
  bool cell_shows(int row, int column, unsigned char code, int colour) const {
    // Checks that the 8 by 16 cell holds the glyph in colour, with every other pixel of the cell
    // at colour 0.
    return test_support::cell_shows_glyph(vm.machine.frame.pixels, row, column, code, colour);
  }

  // Nothing but colour 0 on text row `row`.
  bool row_empty(int row) const { return vm.count(0, 0, (row - 1) * 16, 639, row * 16 - 1) == 640 * 16; }

  // Row and column are 1-based: a fresh screen gives (1, 1).
  std::pair<int, int> cursor() const {
    return {vm.machine.screen.cursor_row, vm.machine.screen.cursor_column};
  }
  // The point the next draw_line_to starts from.
  std::pair<int, int> last_point() const { return {vm.machine.screen.last_x, vm.machine.screen.last_y}; }

  test_support::VirtualMachine vm;
};

// Takes a plain function pointer; the captureless lambdas passed to it convert to one.
void expect_error_5(void (*operation)()) {
  EXPECT_EQ(test_support::run_time_error_of(operation), kIllegalFunctionCall);
}

// --- Opening the screen and errors ---

TEST(ScreenOpenTest, Mode12ClearsTheFrameResetsTheStateAndShowsIt) {
  test_support::VirtualMachine vm;
  // Colour 9 everywhere, so a frame that was not cleared would show.
  vm.machine.frame.pixels.fill(9);
  // Every screen field is set away from its default, so each check below shows a reset.
  vm.machine.screen = {false, 12, 40, true, 3, 7, 8};
  set_graphics_screen(12);
  EXPECT_EQ(vm.count(0), 640 * 480);
  const ScreenState& s = vm.machine.screen;
  EXPECT_TRUE(s.graphics_open);
  EXPECT_EQ(s.cursor_row, 1);
  EXPECT_EQ(s.cursor_column, 1);
  EXPECT_FALSE(s.wrap_pending);
  EXPECT_EQ(s.text_colour, 15);
  // The last point goes back to the screen centre, (320, 240).
  EXPECT_EQ(s.last_x, 320);
  EXPECT_EQ(s.last_y, 240);
  EXPECT_TRUE(vm.platform.screen_shown());
  // The platform shows the machine's own frame object, not a copy.
  EXPECT_EQ(vm.platform.shown_frame(), &vm.machine.frame);
}

// Only mode 12 opens the screen. Drawing before it is open raises error 5 and leaves all 640 × 480
// pixels at colour 0.
TEST(ScreenOpenTest, OtherModesAndDrawingBeforeOpeningAreError5) {
  test_support::VirtualMachine vm;
  expect_error_5([] { set_graphics_screen(13); });
  expect_error_5([] { set_graphics_screen(0); });
  EXPECT_FALSE(vm.platform.screen_shown());
  expect_error_5([] { draw_line({0, 0}, {5, 5}); });
  expect_error_5([] { draw_line_to({5, 5}); });
  expect_error_5([] { draw_box({0, 0}, {5, 5}, 4, BoxStyle::filled); });
  expect_error_5([] { draw_box({0, 0}, {5, 5}, 4, BoxStyle::outline); });
  EXPECT_EQ(vm.count(0), 640 * 480);
}

TEST_F(ScreenTest, CursorOutsideTheGridIsError5) {
  // Rows run 1..30 and columns 1..80; an empty column means row only. (30, 80), the last valid
  // cell, is set afterwards to show the upper bounds are inclusive.
  const std::pair<int, std::optional<int>> bad[] = {{0, {}}, {31, {}}, {-1, 1}, {1, 0}, {1, 81}, {30, -80}};
  for (const auto& [row, column] : bad)  // copied into the lambda: the web compiler cannot capture bindings
    EXPECT_EQ(test_support::run_time_error_of([r = row, c = column] { set_text_cursor(r, c); }),
              kIllegalFunctionCall)
        << row << ", " << column.value_or(0);
  set_text_cursor(30, 80);
  EXPECT_EQ(cursor(), std::make_pair(30, 80));
}

TEST_F(ScreenTest, QuitRequestEndsTheProgramAtTheNextDrawing) {
  // The quit is pending before the draw; the draw throws ProgramEnd without painting, and
  // finish_run leaves the screen not shown.
  vm.platform.report(virtual_platform::Event::quit());
  EXPECT_THROW(draw_box({0, 0}, {10, 10}, 4, BoxStyle::filled), ProgramEnd);
  EXPECT_EQ(vm.count(4), 0);
  finish_run(vm.machine);
  EXPECT_FALSE(vm.platform.screen_shown());
}

TEST_F(ScreenTest, BreakMarkEndsTheProgramBeforeTextIsWritten) {
  // A break throws before any glyph is drawn, so the frame stays blank and the cursor stays home.
  vm.platform.report(virtual_platform::Event::ctrl_break());
  EXPECT_THROW(print_text("X"), ProgramEnd);
  EXPECT_EQ(vm.count(0), 640 * 480);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(ScreenTest, EveryChangeRaisesTheFrameVersion) {
  // version is read atomically; each kind of change (line, text, clear) must raise it.
  auto version = [&] { return vm.machine.frame.version.load(); };
  std::uint64_t before = version();
  draw_line({0, 0}, {3, 3});
  EXPECT_GT(version(), before);
  before = version();
  print_text("x");
  EXPECT_GT(version(), before);
  before = version();
  clear_screen();
  EXPECT_GT(version(), before);
}

// --- Text ---

TEST_F(ScreenTest, FirstTextStartsAtTheTopLeftInWhite) {
  // Cells are 8 by 16 pixels, so "AB" covers x 0..15 and y 0..15. Everything right of x 15 (624 ×
  // 480) and everything below row 1 in those columns (16 × 464) stays blank.
  print_text("AB");
  EXPECT_TRUE(cell_shows(1, 1, 'A', 15));
  EXPECT_TRUE(cell_shows(1, 2, 'B', 15));
  EXPECT_EQ(vm.count(0, 16, 0, 639, 479), 624 * 480);
  EXPECT_EQ(vm.count(0, 0, 16, 15, 479), 16 * 464);
  EXPECT_EQ(cursor(), std::make_pair(1, 3));
}

// A row without a column keeps the column: (3, 10) followed by row 12 gives (12, 10).
TEST_F(ScreenTest, CursorRowAloneKeepsTheColumn) {
  set_text_cursor(7);
  print_text("Q");
  EXPECT_TRUE(cell_shows(7, 1, 'Q', 15));
  set_text_cursor(3, 10);
  set_text_cursor(12);
  EXPECT_EQ(cursor(), std::make_pair(12, 10));
}

TEST_F(ScreenTest, FitRuleMovesAStringThatFitsALineToTheNextRow) {
  struct Case {
    int column;
    int length;
    int first_row, first_column;  // where the first character lands
    int cursor_row, cursor_column;
  };
  // Traced cases: 75 + 10 − 1 = 84 > 80, so the text starts at (4, 1) and leaves the cursor at (4,
  // 11). 71 + 10 − 1 = 80 fits and wraps the cursor to (4, 1). At 86 characters, columns 75..80
  // take the first 6, the next 80 fill row 4, and the cursor lands at (5, 1).
  const Case cases[] = {
      {75, 10, 4, 1, 4, 11},                         // does not fit the rest of row 3: starts on row 4
      {71, 10, 3, 71, 4, 1},                         // fills 71..80 exactly
      {1, 80, 3, 1, 4, 1},                           // a whole row
      {80, 1, 3, 80, 4, 1},  {75, 86, 3, 75, 5, 1},  // longer than a row: starts where it stands and wraps
  };
  for (const Case& c : cases) {
    clear_screen();
    set_text_cursor(3, c.column);
    std::string text(c.length, 'x');
    text.front() = 'F';
    print_text(text);
    EXPECT_TRUE(cell_shows(c.first_row, c.first_column, 'F', 15)) << c.column << " + " << c.length;
    EXPECT_EQ(cursor(), std::make_pair(c.cursor_row, c.cursor_column)) << c.column << " + " << c.length;
  }
  // The wrapped long string: its 7th character opens row 4.
  EXPECT_TRUE(cell_shows(4, 1, 'x', 15));
  // The 6th character is the last one on row 3.
  EXPECT_TRUE(cell_shows(3, 80, 'x', 15));
}

TEST_F(ScreenTest, FullRowThenNewLineLeavesTheNextRowEmpty) {
  // The 80 characters wrap the cursor to (6, 1); new_line then moves it to (7, 1), so row 6 stays
  // empty.
  set_text_cursor(5, 1);
  print_text(std::string(80, 'M'));
  new_line();
  EXPECT_TRUE(cell_shows(5, 80, 'M', 15));
  EXPECT_TRUE(row_empty(6));
  EXPECT_EQ(cursor(), std::make_pair(7, 1));
}

TEST_F(ScreenTest, FullLastRowWaitsToScrollUntilTheNextLineEnd) {
  // On row 30, filling the row does not scroll: it sets wrap_pending and puts the cursor at (30,
  // 1). The next new_line scrolls twice, moving the text from row 30 to row 28.
  set_text_cursor(30, 1);
  print_text(std::string(79, 'W') + "E");
  EXPECT_TRUE(cell_shows(30, 80, 'E', 15));  // no scroll yet
  EXPECT_TRUE(vm.machine.screen.wrap_pending);
  EXPECT_EQ(cursor(), std::make_pair(30, 1));
  new_line();  // the pending scroll, then the line end's own
  EXPECT_TRUE(cell_shows(28, 1, 'W', 15));
  EXPECT_TRUE(cell_shows(28, 80, 'E', 15));
  EXPECT_TRUE(row_empty(29));
  EXPECT_TRUE(row_empty(30));
  EXPECT_EQ(cursor(), std::make_pair(30, 1));
  EXPECT_FALSE(vm.machine.screen.wrap_pending);
}

TEST_F(ScreenTest, PendingWrapScrollsBeforeTheNextText) {
  // "0123456789" fills columns 71..80 and leaves a wrap pending. "Z" scrolls once before it is
  // drawn, so '9' moves to (29, 80) and 'Z' lands at (30, 1).
  set_text_cursor(30, 71);
  print_text("0123456789");
  print_text("Z");
  EXPECT_TRUE(cell_shows(29, 80, '9', 15));
  EXPECT_TRUE(cell_shows(30, 1, 'Z', 15));
  EXPECT_EQ(cursor(), std::make_pair(30, 2));
}

// An empty string neither scrolls nor clears the pending wrap.
TEST_F(ScreenTest, EmptyTextDrawsAndMovesNothingEvenWithAWrapPending) {
  set_text_cursor(30, 80);
  print_text("E");
  print_text("");
  EXPECT_TRUE(vm.machine.screen.wrap_pending);
  EXPECT_TRUE(cell_shows(30, 80, 'E', 15));
  EXPECT_EQ(cursor(), std::make_pair(30, 1));
}

TEST_F(ScreenTest, LongTextOnTheLastRowScrollsAsItGoes) {
  // The a's fill row 30 and leave a wrap pending. The first b scrolls once, and the b's fill row
  // 30 again. 'c' scrolls a second time, which puts the a's on row 28 and the b's on row 29. The
  // blank cell (30, 2) shows the scrolled-in row is empty.
  set_text_cursor(30, 1);
  print_text(std::string(80, 'a') + std::string(80, 'b') + "c");
  EXPECT_TRUE(cell_shows(28, 80, 'a', 15));
  EXPECT_TRUE(cell_shows(29, 80, 'b', 15));
  EXPECT_TRUE(cell_shows(30, 1, 'c', 15));
  EXPECT_TRUE(cell_shows(30, 2, ' ', 0));
  EXPECT_EQ(cursor(), std::make_pair(30, 2));
}

TEST_F(ScreenTest, SettingTheCursorDropsAPendingWrap) {
  // The explicit cursor move clears the pending wrap, so no scroll happens.
  set_text_cursor(30, 80);
  print_text("E");
  set_text_cursor(10, 5);
  print_text("N");
  EXPECT_TRUE(cell_shows(10, 5, 'N', 15));
  EXPECT_TRUE(cell_shows(30, 80, 'E', 15));  // no scroll happened
}

TEST_F(ScreenTest, ControlCodesAreDrawnAsGlyphs) {
  // The explicit length of 5 keeps the embedded '\0'. No code acts as a control: each takes one
  // cell, and the cursor advances five columns.
  print_text(std::string("\a\n\r\0\xff", 5));
  const unsigned char codes[] = {7, 10, 13, 0, 255};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(cell_shows(1, 1 + i, codes[i], 15)) << int(codes[i]);
  EXPECT_EQ(cursor(), std::make_pair(1, 6));
}

TEST_F(ScreenTest, TextBlanksTheWholeCellBehindItsGlyph) {
  // With the screen filled in colour 4, cells (2, 3) and (2, 4) cover x 16..31 and y 16..31, 128
  // pixels each. The space's cell, x 24..31, must become colour 0.
  draw_box({0, 0}, {639, 479}, 4, BoxStyle::filled);
  set_text_colour(11);
  set_text_cursor(2, 3);
  print_text("A ");
  EXPECT_TRUE(cell_shows(2, 3, 'A', 11));
  EXPECT_EQ(vm.count(0, 24, 16, 31, 31), 128);  // the space: all colour 0
  EXPECT_EQ(vm.count(4), 640 * 480 - 2 * 128);  // nothing outside the two cells
}

TEST_F(ScreenTest, ArrowsAndLetterGlyphs) {
  // Drawn by hand, row by row; the glyphs themselves come from the console font.
  const std::pair<unsigned char, std::vector<std::string>> glyphs[] = {
      {24,
       {"........", "........", "...##...", "..####..", ".######.", "...##...", "...##...", "...##...",
        "...##...", "...##...", "...##...", "...##...", "........", "........", "........", "........"}},
      {25,
       {"........", "........", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...",
        "...##...", ".######.", "..####..", "...##...", "........", "........", "........", "........"}},
      {26,
       {"........", "........", "........", "........", "........", "...##...", "....##..", "#######.",
        "....##..", "...##...", "........", "........", "........", "........", "........", "........"}},
      {27,
       {"........", "........", "........", "........", "........", "..##....", ".##.....", "#######.",
        ".##.....", "..##....", "........", "........", "........", "........", "........", "........"}},
      {'A',
       {"........", "........", "...#....", "..###...", ".##.##..", "##...##.", "##...##.", "#######.",
        "##...##.", "##...##.", "##...##.", "##...##.", "........", "........", "........", "........"}},
  };
  // Each glyph is drawn alone at cell (1, 1) on a cleared screen, so pixel (i, r) is row r, column
  // i of the picture.
  set_text_colour(10);
  for (const auto& [code, picture] : glyphs) {
    clear_screen();
    print_text(std::string(1, static_cast<char>(code)));
    for (int r = 0; r < 16; ++r)
      for (int i = 0; i < 8; ++i)
        EXPECT_EQ(vm.pixel(i, r), picture[r][i] == '#' ? 10 : 0) << int(code) << " row " << r << " col " << i;
  }
}

TEST_F(ScreenTest, ScrollMovesGraphicsUpAndBlanksTheBottomRow) {
  // new_line on row 30 scrolls everything up 16 pixels. The pixel moves from y 20 to y 4, the band
  // at 470..479 moves to 454..463, and y 464..479 is blanked.
  draw_line({5, 20}, {5, 20}, 9);
  draw_box({0, 470}, {639, 479}, 3, BoxStyle::filled);
  set_text_cursor(30);
  new_line();
  EXPECT_EQ(vm.pixel(5, 4), 9);
  EXPECT_EQ(vm.count(9), 1);
  EXPECT_EQ(vm.count(3, 0, 454, 639, 463), 640 * 10);
  EXPECT_EQ(vm.count(0, 0, 464, 639, 479), 640 * 16);
  EXPECT_EQ(vm.count(0), 640 * 480 - 1 - 640 * 10);
}

TEST_F(ScreenTest, TextColourKeepsTheLowFourBits) {
  // Only the low four bits are kept: 27 gives 11, 16 gives 0, and −1 (all bits set) gives 15.
  const std::pair<int, int> cases[] = {{11, 11}, {27, 11}, {16, 0}, {17, 1}, {-1, 15}};
  for (const auto& [given, used] : cases) {
    set_text_colour(given);
    EXPECT_EQ(vm.machine.screen.text_colour, used) << given;
  }
}

TEST_F(ScreenTest, ClearScreenBlanksAndHomesButKeepsTheColour) {
  // clear_screen resets the cursor, the pending wrap and the last point (to the centre), but keeps
  // text colour 3. The colourless draw_line_to after it therefore paints in colour 3.
  set_text_colour(3);
  set_text_cursor(30, 80);
  print_text("E");
  draw_line({1, 1}, {600, 400});
  clear_screen();
  EXPECT_EQ(vm.count(0), 640 * 480);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_FALSE(vm.machine.screen.wrap_pending);
  EXPECT_EQ(last_point(), std::make_pair(320, 240));
  draw_line_to({323, 240});  // from the centre, in the kept text colour
  EXPECT_EQ(drawn(), (Pixels{{320, 240}, {321, 240}, {322, 240}, {323, 240}}));
  EXPECT_EQ(vm.count(3), 4);
}

// --- Lines ---

struct LineCase {
  // pixels is the expected set, sorted to match drawn().
  Point from, to;
  Pixels pixels;
};

TEST_F(ScreenTest, LinePixelsFollowBresenhamBothWays) {
  // Each line is also drawn reversed and must set the same pixels. The last point is whichever end
  // was given second; for example, (0, 0) to (5, 2) steps y at x 2 and at x 4.
  const LineCase cases[] = {
      {{0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}},
      {{0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {{0, 0}, {2, 5}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      {{10, 4}, {14, 2}, {{10, 4}, {11, 3}, {12, 3}, {13, 2}, {14, 2}}},  // ties step diagonally
      {{7, 3}, {7, 6}, {{7, 3}, {7, 4}, {7, 5}, {7, 6}}},
      {{3, 9}, {6, 9}, {{3, 9}, {4, 9}, {5, 9}, {6, 9}}},
      {{4, 4}, {4, 4}, {{4, 4}}},
      {{0, 3}, {3, 0}, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
  };
  for (const LineCase& c : cases) {
    for (bool reverse : {false, true}) {
      clear_screen();
      if (reverse)
        draw_line(c.to, c.from, 6);
      else
        draw_line(c.from, c.to, 6);
      EXPECT_EQ(drawn(), c.pixels) << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y
                                   << (reverse ? " reversed" : "");
      EXPECT_EQ(vm.count(6), static_cast<int>(c.pixels.size()));
      const Point end = reverse ? c.from : c.to;
      EXPECT_EQ(last_point(), std::make_pair(int(end.x), int(end.y)));
    }
  }
}

TEST_F(ScreenTest, LinesAreClippedToTheScreen) {
  const LineCase cases[] = {
      // Leaves on the right: ends at (639, 439), 40 pixels.
      {{600, 400}, {700, 500}, {}},
      {{-3, 5}, {2, 5}, {{0, 5}, {1, 5}, {2, 5}}},
      {{637, 478}, {637, 900}, {{637, 478}, {637, 479}}},
      {{-100, -50}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      // Clipped in single precision: the top crossing is 3.5000002, which rounds to 4 (exactly 3.5 would give
      // 3).
      {{-1, -15}, {5, 5}, {{4, 0}, {4, 1}, {4, 2}, {5, 3}, {5, 4}, {5, 5}}},
      {{-10, -1}, {-1, 5}, {}},   // wholly off the left
      {{-5, -5}, {700, -1}, {}},  // wholly above
      {{-5, 3}, {3, -5}, {}},     // passes the corner (0, 0) outside
  };
  for (const LineCase& c : cases) {
    clear_screen();
    draw_line(c.from, c.to, 2);
    Pixels want = c.pixels;
    // The first case's expected pixels are built here: (600, 400) through (639, 439).
    if (c.from.x == 600)
      for (int i = 0; i < 40; ++i) want.emplace_back(600 + i, 400 + i);
    EXPECT_EQ(drawn(), want) << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
    EXPECT_EQ(last_point(), std::make_pair(int(c.to.x), int(c.to.y)));  // whatever was visible
  }
}

TEST_F(ScreenTest, LineThroughACornerFromFarAwayEndsInsteadOfCycling) {
  // In single precision the clipped end point keeps stepping across the corner (639, 0).
  draw_line({-3000, -1999}, {639, 0}, 5);
  // Only the corner pixel itself is painted.
  EXPECT_EQ(drawn(), (Pixels{{639, 0}}));
  clear_screen();
  draw_line({9547, -28710}, {639, 479}, 5);
  EXPECT_EQ(drawn(), (Pixels{{639, 479}}));
}

TEST_F(ScreenTest, CoordinatesRoundHalvesToEven) {
  // Halves round to even: 320.5 gives 320 and 321.5 gives 322, so three pixels and a last point of
  // (322, 240). In the second line, −0.5 gives 0, 2.5 gives 2 and 3.5 gives 4.
  draw_line({320.5, 240.5}, {321.5, 240.5}, 1);
  EXPECT_EQ(drawn(), (Pixels{{320, 240}, {321, 240}, {322, 240}}));
  EXPECT_EQ(last_point(), std::make_pair(322, 240));
  clear_screen();
  draw_line({-0.5, 2.5}, {0.49, 3.5}, 1);
  EXPECT_EQ(drawn(), (Pixels{{0, 2}, {0, 3}, {0, 4}}));
}

TEST_F(ScreenTest, LineToStartsAtTheLastPointReached) {
  // draw_line_to starts at (12, 10) and repaints it in colour 2. A box records its second corner
  // exactly as given, (40, 45), not the smaller one.
  draw_line({10, 10}, {12, 10}, 1);
  draw_line_to({12, 12}, 2);
  EXPECT_EQ(vm.pixel(12, 10), 2);  // drawn over by the second line's first pixel
  EXPECT_EQ(vm.count(2), 3);
  draw_box({50, 50}, {40, 45}, 3, BoxStyle::filled);
  draw_line_to({40, 47}, 4);  // from corner 2 as given
  EXPECT_EQ(vm.count(4), 3);
  EXPECT_EQ(vm.count(4, 40, 45, 40, 47), 3);
}

TEST_F(ScreenTest, LineColourIsTheLowFourBitsOrTheTextColour) {
  // A missing colour means text colour 11. 17 gives 1, −2 gives 14, and 16 gives colour 0, which
  // at x 7 paints over the 9.
  set_text_colour(11);
  draw_line({0, 0}, {0, 0});
  draw_line({1, 0}, {1, 0}, 5);
  draw_line({2, 0}, {2, 0});
  draw_line({3, 0}, {3, 0}, 17);
  draw_line({4, 0}, {4, 0}, -2);
  draw_box({5, 0}, {5, 0}, std::nullopt, BoxStyle::outline);
  draw_line({6, 0}, {6, 0}, 16);
  draw_line({7, 0}, {7, 0}, 9);
  draw_line({7, 0}, {7, 0}, 16);  // colour 0 replaces, it does not mix
  const int want[] = {11, 5, 11, 1, 14, 11, 0, 0};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(vm.pixel(x, 0), want[x]) << x;
  EXPECT_EQ(vm.machine.screen.text_colour, 11);
}

// A point that cannot be converted becomes (-32768, -32768): the line from (100, 200) then shows as
// (100, 200) to (0, 100), a diagonal of 101 pixels.
TEST_F(ScreenTest, UnconvertiblePointsBecomeTheFarTopLeftCorner) {
  // 40000 and −40000 are out of range. 32767.5 rounds to even, 32768, and −32768.6 rounds to
  // −32769; both fall outside −32768..32767.
  const Point bad[] = {{40000, 200},     {-40000, 200},     {32767.5, 200}, {-32768.6, 200}, {kNaN, 200},
                       {kInfinity, 200}, {-kInfinity, 200}, {100, kNaN},    {100, 1e300},    {kNaN, kNaN}};
  Pixels diagonal;
  for (int i = 0; i <= 100; ++i) diagonal.emplace_back(i, 100 + i);
  for (const Point& p : bad) {
    clear_screen();
    draw_line({100, 200}, p, 12);
    EXPECT_EQ(drawn(), diagonal) << p.x << ", " << p.y;
    EXPECT_EQ(last_point(), std::make_pair(-32768, -32768)) << p.x << ", " << p.y;
    // Drawing goes on as usual afterwards, also from the replaced point.
    draw_line({1, 1}, {3, 1}, 13);
    EXPECT_EQ(vm.count(13), 3);
  }
  clear_screen();
  // The first point fails as well, so the line runs from (−32768, −32768) to (5, 5) and crosses
  // (0, 0).
  draw_line({kNaN, 5}, {5, 5}, 12);  // first point failed: from (-32768, -32768) to (5, 5)
  EXPECT_EQ(vm.pixel(5, 5), 12);
  EXPECT_EQ(vm.pixel(0, 0), 12);
  clear_screen();
  // −infinity becomes −32768, so the box is clipped to x 0..10 and y 0..10: 11 × 11 pixels.
  draw_box({-kInfinity, 0}, {10, 10}, 12, BoxStyle::filled);
  EXPECT_EQ(vm.count(12), 11 * 11);
}

TEST_F(ScreenTest, CoordinatesJustInsideTheRangeStillConvert) {
  struct Case {
    Point to;
    int last_x, last_y;
    int x0, y0, x1, y1;  // the line's visible pixels
  };
  // Just inside the range: 32766.5 rounds to even, 32766, 32767.4 gives 32767, and −32768.5 gives
  // −32768.
  const Case cases[] = {
      {{32766.5, 200}, 32766, 200, 100, 200, 639, 200},
      {{32767.4, 200}, 32767, 200, 100, 200, 639, 200},
      {{-32768.5, 200}, -32768, 200, 0, 200, 100, 200},
      {{100, -32768.4}, 100, -32768, 100, 0, 100, 200},
  };
  for (const Case& c : cases) {
    clear_screen();
    draw_line({100, 200}, c.to, 7);
    EXPECT_EQ(last_point(), std::make_pair(c.last_x, c.last_y)) << c.to.x << ", " << c.to.y;
    // Each line is horizontal or vertical, so one span is 0; for example, 639 − 100 + 1 = 540
    // pixels.
    const int length = (c.x1 - c.x0) + (c.y1 - c.y0) + 1;
    EXPECT_EQ(vm.count(7, c.x0, c.y0, c.x1, c.y1), length) << c.to.x << ", " << c.to.y;
    EXPECT_EQ(vm.count(7), length) << c.to.x << ", " << c.to.y;
  }
}

// --- Boxes ---

TEST_F(ScreenTest, FilledBoxAtTheBottomRightEdge) {
  // The corner (640, 480) is clipped to 639, 479, leaving 40 × 80 pixels. The last point stays the
  // second corner as given, so it differs between the two orders.
  draw_box({600, 400}, {640, 480}, 4, BoxStyle::filled);
  EXPECT_EQ(vm.count(4, 600, 400, 639, 479), 40 * 80);
  EXPECT_EQ(vm.count(4), 40 * 80);
  EXPECT_EQ(last_point(), std::make_pair(640, 480));
  clear_screen();
  draw_box({640, 480}, {600, 400}, 4, BoxStyle::filled);
  EXPECT_EQ(vm.count(4, 600, 400, 639, 479), 40 * 80);
  EXPECT_EQ(vm.count(4), 40 * 80);
  EXPECT_EQ(last_point(), std::make_pair(600, 400));
}

TEST_F(ScreenTest, FilledBoxesAreClippedOrSkipped) {
  struct Case {
    Point c1, c2;
    int x0, y0, x1, y1;  // the pixels set; x0 > x1 for none
  };
  // x0 > x1 marks a box that lies wholly off one side and paints nothing. The full coordinate
  // range clips to the whole screen.
  const Case cases[] = {
      {{-5, -5}, {3, 2}, 0, 0, 3, 2},    {{-100, 470}, {700, 900}, 0, 470, 639, 479},
      {{7, 9}, {7, 9}, 7, 9, 7, 9},      {{-10, -10}, {-1, -1}, 1, 0, 0, 0},
      {{640, 0}, {700, 10}, 1, 0, 0, 0}, {{0, 480}, {10, 500}, 1, 0, 0, 0},
      {{5, -20}, {10, -1}, 1, 0, 0, 0},  {{-32768, -32768}, {32767, 32767}, 0, 0, 639, 479},
  };
  for (const Case& c : cases) {
    clear_screen();
    draw_box(c.c1, c.c2, 14, BoxStyle::filled);
    const int area = c.x0 > c.x1 ? 0 : (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1);
    EXPECT_EQ(vm.count(14), area) << c.c1.x << "," << c.c1.y;
    if (area > 0) {
      EXPECT_EQ(vm.count(14, c.x0, c.y0, c.x1, c.y1), area) << c.c1.x << "," << c.c1.y;
    }
  }
}

TEST_F(ScreenTest, OutlineBoxDrawsTheFourEdgesEachClipped) {
  // The corners are given reversed, yet the outline covers x 10..13 and y 20..25. The last point
  // is the second corner, (10, 20).
  draw_box({13, 25}, {10, 20}, 9, BoxStyle::outline);
  Pixels want;
  for (int x = 10; x <= 13; ++x)
    for (int y = 20; y <= 25; ++y)
      if (x == 10 || x == 13 || y == 20 || y == 25) want.emplace_back(x, y);
  EXPECT_EQ(drawn(), want);
  EXPECT_EQ(last_point(), std::make_pair(10, 20));

  clear_screen();
  draw_box({0, 0}, {640, 480}, 9, BoxStyle::outline);  // right and bottom edges lie off the screen
  EXPECT_EQ(vm.count(9, 0, 0, 639, 0), 640);
  EXPECT_EQ(vm.count(9, 0, 0, 0, 479), 480);
  // Only the top and left edges are visible, and they share (0, 0): 640 + 479.
  EXPECT_EQ(vm.count(9), 640 + 479);

  clear_screen();
  draw_box({-10, 10}, {10, 20}, 9, BoxStyle::outline);  // left edge off the screen
  EXPECT_EQ(vm.count(9, 0, 10, 10, 10), 11);
  EXPECT_EQ(vm.count(9, 0, 20, 10, 20), 11);
  EXPECT_EQ(vm.count(9, 10, 10, 10, 20), 11);
  // The left edge at x −10 is off the screen. The top and bottom edges clip to x 0..10, 11 pixels
  // each, and the right edge adds the 9 pixels between them.
  EXPECT_EQ(vm.count(9), 11 + 11 + 9);

  clear_screen();
  draw_box({-10, -10}, {700, 500}, 9, BoxStyle::outline);  // around the whole screen
  // All four edges lie off the screen, so a box around the whole screen paints nothing.
  EXPECT_EQ(vm.count(9), 0);
}

}  // namespace
