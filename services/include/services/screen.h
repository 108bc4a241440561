// SPDX-License-Identifier: GPL-2.0-or-later
// Screen and text services: the 640x480, 16-colour graphics screen with its 80x30 text layer, and lines and
// boxes from Real coordinates. Called from the program thread only.
// Depends on the machine (its framebuffer, the seam's show_screen, and the quit and break checks before
// drawing and text) and the glyph table; on no other service.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace services {

inline constexpr int kTextRows = 30;
inline constexpr int kTextColumns = 80;

// The mode number of the 640x480, 16-colour graphics screen, the only one set_graphics_screen takes.
inline constexpr int kGraphicsMode = 12;

struct ScreenState {
  bool graphics_open = false;
  int cursor_row = 1;     // 1..30
  int cursor_column = 1;  // 1..80
  bool wrap_pending = false;
  int text_colour = 15;
  std::int16_t last_x = 320;  // the last point reached
  std::int16_t last_y = 240;
};

// A point as the caller's formula carries it (double precision or wider); the screen rounds it to pixels.
struct Point {
  double x;
  double y;
};

enum class BoxStyle { outline, filled };

void set_graphics_screen(int mode);
void set_text_cursor(int row, std::optional<int> column = std::nullopt);
void set_text_colour(int colour);
void print_text(std::string_view text);
void new_line();
void clear_screen();
// A line from `from` to `to`; without a colour, in the text colour. (The plain colour is its own overload:
// an optional passed by value is put together in memory and read back whole, which stalls every line.)
void draw_line(Point from, Point to, std::optional<int> colour = std::nullopt);
void draw_line(Point from, Point to, int colour);
// A line from the last point reached to `to`.
void draw_line_to(Point to, std::optional<int> colour = std::nullopt);
void draw_line_to(Point to, int colour);
void draw_box(Point corner1, Point corner2, std::optional<int> colour, BoxStyle style);

}  // namespace services
