// SPDX-License-Identifier: GPL-2.0-or-later
// print_text with any bytes from any cursor position and colour, mixed with line ends, cursor moves and
// Ctrl+Break. A small model of the cursor (fit rule, wrap, pending wrap on row 30) follows every call, and
// the cell of the last character written must hold its glyph in the text colour on colour 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <string>

#include "fuzz_machine.h"
#include "services/run.h"
#include "services/screen.h"

using namespace services;

namespace {

struct Cursor {
  int row = 1;
  int column = 1;
  bool wrap_pending = false;

  void line_end() {
    wrap_pending = false;
    column = 1;
    if (row < kTextRows) ++row;
  }
  void print(std::size_t length) {
    if (length == 0) return;
    if (!wrap_pending && length <= kTextColumns && column - 1 + length > kTextColumns) line_end();
    if (wrap_pending) {
      row = kTextRows;
      column = 1;
      wrap_pending = false;
    }
    for (std::size_t i = 0; i < length; ++i) {
      if (++column <= kTextColumns) continue;
      column = 1;
      if (row < kTextRows)
        ++row;
      else if (i + 1 == length)
        wrap_pending = true;
    }
  }
};

void check_cursor(const ScreenState& s, const Cursor& c) {
  fuzz::check(s.cursor_row == c.row && s.cursor_column == c.column, "cursor position differs from the model");
  fuzz::check(s.wrap_pending == c.wrap_pending, "pending wrap differs from the model");
}

// The cell that received the last byte of a text, just behind the cursor, holds its glyph on colour 0.
void check_last_glyph(const Framebuffer& frame, const Cursor& c, std::uint8_t code, int colour) {
  int row = c.row, column = c.column - 1;
  if (c.wrap_pending) {
    row = kTextRows;
    column = kTextColumns;
  } else if (column == 0) {
    --row;
    column = kTextColumns;
  }
  fuzz::check(test_support::cell_shows_glyph(frame.pixels, row, column, code, colour),
              "the last character's cell does not hold its glyph");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FuzzMachine fm;
  set_graphics_screen(kGraphicsMode);
  Cursor cursor;
  // Text over graphics: whatever lay under a cell is blanked behind the glyph.
  if (in.ConsumeBool()) draw_box({0, 0}, {639, 479}, in.ConsumeIntegral<int>(), BoxStyle::filled);

  bool break_pressed = false;
  // The screen before the first text after Ctrl+Break; that text must not reach it. Kept between inputs:
  // filled when needed, never cleared.
  static std::array<std::uint8_t, kScreenWidth * kScreenHeight> before_break;
  try {
    while (in.remaining_bytes() > 0) {
      switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
        case 1: {
          const std::string text = in.ConsumeRandomLengthString(300);
          if (break_pressed) before_break = fm.machine.frame.pixels;
          print_text(text);
          if (break_pressed) fuzz::fail("print_text wrote after Ctrl+Break");
          cursor.print(text.size());
          check_cursor(fm.machine.screen, cursor);
          if (!text.empty())
            check_last_glyph(fm.machine.frame, cursor, static_cast<std::uint8_t>(text.back()),
                             fm.machine.screen.text_colour);
          break;
        }
        case 2:
          new_line();
          cursor.line_end();
          check_cursor(fm.machine.screen, cursor);
          break;
        case 3: {
          const int row = in.ConsumeIntegralInRange(1, kTextRows);
          const int column = in.ConsumeIntegralInRange(1, kTextColumns);
          set_text_cursor(row, column);
          cursor = {row, column, false};
          break;
        }
        case 4: {
          const int colour = in.ConsumeIntegral<int>();
          set_text_colour(colour);
          fuzz::check(fm.machine.screen.text_colour == (colour & 15), "text colour is not the low four bits");
          break;
        }
        case 5:
          if (in.ConsumeBool())
            fm.platform.report(virtual_platform::Event::typed(in.ConsumeIntegral<char>()));
          fm.platform.report(virtual_platform::Event::ctrl_break());
          break_pressed = true;
          break;
      }
    }
  } catch (const ProgramEnd&) {
    fuzz::check(break_pressed, "the program ended without Ctrl+Break");
    fuzz::check(fm.machine.frame.pixels == before_break, "print_text drew after Ctrl+Break");
    services::finish_run(fm.machine);
    fuzz::check(!fm.platform.screen_shown(), "the screen is still shown after the end");
    return 0;
  }
  fuzz::check_colours(fm.machine.frame);
  return 0;
}
