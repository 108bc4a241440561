// SPDX-License-Identifier: GPL-2.0-or-later
// Screen and text services. Pixels are written into the machine's framebuffer, under its mutex (one lock per
// operation) when a presenter on another thread reads it, and the frame's version grows after every change
// so that such a presenter sees it. Only the program thread writes, so the version is published with a
// plain atomic store.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "services/deferred_paint.h"
#include "services/glyphs.h"
#include "services/machine.h"

namespace services {

namespace {

constexpr int kLastX = kScreenWidth - 1;
constexpr int kLastY = kScreenHeight - 1;
constexpr std::int16_t kCentreX = 320;
constexpr std::int16_t kCentreY = 240;
constexpr std::int16_t kFailedCoordinate = -32768;

// A pixel position after conversion: signed 16-bit values, possibly far off the screen.
struct Pixel {
  int x;
  int y;
};

// Whether an operation's fills may be put off (DeferredPaint) or must reach the pixels at once.
enum class Painting { now, may_wait };

// Holds the frame's mutex for one operation, when it is shared, and announces the change when the operation
// is done. Painting that was put off is settled first unless the operation only fills rectangles.
class FrameWrite {
 public:
  explicit FrameWrite(Machine& m, Painting painting = Painting::now)
      : frame_(m.frame), deferred_(m.deferred_paint) {
    if (painting == Painting::now) settle();
    if (frame_.shared) frame_.mutex.lock();
  }
  ~FrameWrite() {
    frame_.version.store(frame_.version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (frame_.shared) frame_.mutex.unlock();
  }
  FrameWrite(const FrameWrite&) = delete;
  FrameWrite& operator=(const FrameWrite&) = delete;

  // Before pixels are written one by one.
  void settle() {
    if (deferred_ == nullptr) return;
    deferred_->settle();
    deferred_ = nullptr;
  }

  std::uint8_t* row(int y) { return frame_.pixels.data() + y * kScreenWidth; }
  void set(int x, int y, std::uint8_t colour) { row(y)[x] = colour; }
  // Pixels x_low..x_high of row y.
  void span(int x_low, int x_high, int y, std::uint8_t colour) {
    std::memset(row(y) + x_low, colour, static_cast<std::size_t>(x_high - x_low + 1));
  }
  // Pixels x_low..x_high of rows y_low..y_high, all on the screen.
  void fill(int x_low, int x_high, int y_low, int y_high, std::uint8_t colour) {
    if (deferred_ != nullptr) {
      deferred_->fill(x_low, x_high, y_low, y_high, colour);
    } else if (x_low == x_high) {
      for (int y = y_low; y <= y_high; ++y) set(x_low, y, colour);
    } else {
      for (int y = y_low; y <= y_high; ++y) span(x_low, x_high, y, colour);
    }
  }

 private:
  Framebuffer& frame_;
  DeferredPaint* deferred_;
};

void require_graphics_screen(const ScreenState& s) {
  if (!s.graphics_open) run_time_error(kIllegalFunctionCall);
}

std::uint8_t choose_colour(const ScreenState& s, std::optional<int> colour) {
  return static_cast<std::uint8_t>(colour ? (*colour & 15) : s.text_colour);
}
std::uint8_t choose_colour(const ScreenState&, int colour) {
  return static_cast<std::uint8_t>(colour & 15);
}

// Rounds one coordinate to the nearest integer, halves to even. False when the result does not fit a signed
// 16-bit value (NaN and infinities included); the check comes before the cast, which would be undefined.
bool convert_coordinate(double value, std::int16_t& out) {
  const double rounded = round_half_even(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) return false;
  out = static_cast<std::int16_t>(rounded);
  return true;
}

// Converts a point, y before x, and makes it the last point reached. A point that cannot be converted is
// replaced as a whole by (-32768, -32768), which the clipper then handles like any other far-off point.
Pixel convert_point(ScreenState& s, Point p) {
  std::int16_t x = kFailedCoordinate;
  std::int16_t y = kFailedCoordinate;
  if (!convert_coordinate(p.y, y) || !convert_coordinate(p.x, x)) x = y = kFailedCoordinate;
  s.last_x = x;
  s.last_y = y;
  return {x, y};
}

// Outcodes of Cohen-Sutherland clipping.
enum Side : unsigned { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

unsigned outcode(float x, float y) {
  unsigned code = 0;
  if (x < 0) code |= kLeft;
  if (x > kLastX) code |= kRight;
  if (y < 0) code |= kTop;
  if (y > kLastY) code |= kBottom;
  return code;
}

bool on_screen(Pixel p) {
  return p.x >= 0 && p.x <= kLastX && p.y >= 0 && p.y <= kLastY;
}

// In exact arithmetic no line needs more than four moves. In single precision a line that passes within a
// rounding error of a corner can move one end point back and forth across that corner for ever; after this
// many moves the end points are simply pinned onto the screen rectangle, next to that corner.
constexpr int kMostClipMoves = 8;

// Clips the line a-b to the screen in single precision. False when nothing of it is visible.
bool clip_line(Pixel& a, Pixel& b) {
  if (on_screen(a) && on_screen(b)) return true;

  float x1 = static_cast<float>(a.x), y1 = static_cast<float>(a.y);
  float x2 = static_cast<float>(b.x), y2 = static_cast<float>(b.y);
  const bool vertical = a.x == b.x;
  // Slope and intercept once, from the unmoved end points.
  float slope = 0;
  float intercept = 0;
  if (!vertical) {
    slope = (y2 - y1) / (x2 - x1);
    intercept = y1 - slope * x1;
  }

  for (int moves = 0;; ++moves) {
    const unsigned code1 = outcode(x1, y1);
    const unsigned code2 = outcode(x2, y2);
    if ((code1 | code2) == 0) break;
    if ((code1 & code2) != 0) return false;
    if (moves == kMostClipMoves) {
      x1 = std::clamp<float>(x1, 0, kLastX);
      y1 = std::clamp<float>(y1, 0, kLastY);
      x2 = std::clamp<float>(x2, 0, kLastX);
      y2 = std::clamp<float>(y2, 0, kLastY);
      break;
    }
    const bool move_first = code1 != 0;
    const unsigned code = move_first ? code1 : code2;
    float& x = move_first ? x1 : x2;
    float& y = move_first ? y1 : y2;
    if (vertical) {
      // Both ends share x, so a vertical line is either rejected on the left or right or moved in y only.
      y = (code & kTop) ? 0.0f : static_cast<float>(kLastY);
    } else if (code & kLeft) {
      x = 0;
      y = slope * 0.0f + intercept;
    } else if (code & kRight) {
      x = kLastX;
      y = slope * static_cast<float>(kLastX) + intercept;
    } else if (code & kTop) {
      y = 0;
      x = (0.0f - intercept) / slope;
    } else {
      y = kLastY;
      x = (static_cast<float>(kLastY) - intercept) / slope;
    }
  }
  // Now 0 <= x <= 639 and 0 <= y <= 479, so the rounding cannot overflow.
  a = {static_cast<int>(round_half_even(x1)), static_cast<int>(round_half_even(y1))};
  b = {static_cast<int>(round_half_even(x2)), static_cast<int>(round_half_even(y2))};
  return true;
}

// Bresenham's rule from the end with the smaller x, so that a line and its reverse set the same pixels. Both
// end points must lie on the screen.
void plot_line(FrameWrite& frame, Pixel a, Pixel b, std::uint8_t colour) {
  if (a.x >= b.x) std::swap(a, b);
  const int dx = b.x - a.x;
  const int dy = std::abs(b.y - a.y);
  if (dy == 0) {  // a horizontal line is one span
    frame.fill(a.x, b.x, a.y, a.y, colour);
    return;
  }
  if (dx == 0) {  // a vertical line is one column
    frame.fill(a.x, a.x, std::min(a.y, b.y), std::max(a.y, b.y), colour);
    return;
  }
  frame.settle();
  const int y_step = a.y < b.y ? 1 : -1;
  int x = a.x;
  int y = a.y;
  frame.set(x, y, colour);
  if (dx >= dy) {
    int d = 2 * dy - dx;
    for (int i = 0; i < dx; ++i) {
      if (d >= 0) {
        y += y_step;
        d += 2 * (dy - dx);
      } else {
        d += 2 * dy;
      }
      ++x;
      frame.set(x, y, colour);
    }
  } else {
    int d = 2 * dx - dy;
    for (int i = 0; i < dy; ++i) {
      if (d >= 0) {
        ++x;
        d += 2 * (dx - dy);
      } else {
        d += 2 * dx;
      }
      y += y_step;
      frame.set(x, y, colour);
    }
  }
}

void clip_and_plot(FrameWrite& frame, Pixel a, Pixel b, std::uint8_t colour) {
  if (clip_line(a, b)) plot_line(frame, a, b, colour);
}

// Pixel rows 16..479 move up by one text row; the bottom text row becomes colour 0.
void scroll_up(FrameWrite& frame) {
  std::memmove(frame.row(0), frame.row(kGlyphHeight), (kScreenHeight - kGlyphHeight) * kScreenWidth);
  std::memset(frame.row(kScreenHeight - kGlyphHeight), 0, kGlyphHeight * kScreenWidth);
}

// The glyph in the text colour, the rest of its cell in colour 0.
void draw_glyph(FrameWrite& frame, int row, int column, std::uint8_t code, std::uint8_t colour) {
  const int x0 = (column - 1) * kGlyphWidth;
  const int y0 = (row - 1) * kGlyphHeight;
  for (int r = 0; r < kGlyphHeight; ++r) {
    std::uint8_t* out = frame.row(y0 + r) + x0;
    const unsigned bits = kGlyphs[code][r];
    for (int i = 0; i < kGlyphWidth; ++i) out[i] = (bits & (0x80u >> i)) ? colour : 0;
  }
}

// A line end: the pending wrap's scroll first, then the next row, scrolling on the last one.
void end_line(FrameWrite& frame, ScreenState& s) {
  if (s.wrap_pending) {
    scroll_up(frame);
    s.wrap_pending = false;
  }
  s.cursor_column = 1;
  if (s.cursor_row < kTextRows)
    ++s.cursor_row;
  else
    scroll_up(frame);
}

template <class Colour>
void draw_line_from(Machine& m, Pixel from, Point to, Colour colour) {
  ScreenState& s = m.screen;
  const Pixel end = convert_point(s, to);
  const std::uint8_t c = choose_colour(s, colour);
  FrameWrite frame(m, Painting::may_wait);
  clip_and_plot(frame, from, end, c);
}

template <class Colour>
void draw_line_between(Point from, Point to, Colour colour) {
  Machine& m = machine();
  m.check_quit();
  require_graphics_screen(m.screen);
  const Pixel start = convert_point(m.screen, from);
  draw_line_from(m, start, to, colour);
}

template <class Colour>
void draw_line_on_to(Point to, Colour colour) {
  Machine& m = machine();
  m.check_quit();
  require_graphics_screen(m.screen);
  draw_line_from(m, {m.screen.last_x, m.screen.last_y}, to, colour);
}

}  // namespace

void set_graphics_screen(int mode) {
  if (mode != kGraphicsMode) run_time_error(kIllegalFunctionCall);
  Machine& m = machine();
  {
    FrameWrite frame(m);
    std::memset(frame.row(0), 0, kScreenWidth * kScreenHeight);
  }
  m.screen = ScreenState{};
  m.screen.graphics_open = true;
  m.platform.show_screen(m.frame);
}

void set_text_cursor(int row, std::optional<int> column) {
  if (row < 1 || row > kTextRows) run_time_error(kIllegalFunctionCall);
  if (column && (*column < 1 || *column > kTextColumns)) run_time_error(kIllegalFunctionCall);
  ScreenState& s = machine().screen;
  s.cursor_row = row;
  if (column) s.cursor_column = *column;
  // A wrap still pending belongs to the old position; left pending, it would scroll and move the text that
  // follows back to row 30, column 1.
  s.wrap_pending = false;
}

void set_text_colour(int colour) {
  machine().screen.text_colour = colour & 15;
}

void print_text(std::string_view text) {
  Machine& m = machine();
  m.check_quit();
  act_on_break_mark();
  if (text.empty()) return;

  ScreenState& s = m.screen;
  const auto colour = static_cast<std::uint8_t>(s.text_colour);
  FrameWrite frame(m);
  // A string that fits on a line but not in the rest of this one starts on the next.
  const std::size_t length = text.size();
  constexpr std::size_t kColumns = kTextColumns;
  if (!s.wrap_pending && length <= kColumns &&
      static_cast<std::size_t>(s.cursor_column - 1) + length > kColumns)
    end_line(frame, s);
  if (s.wrap_pending) {
    scroll_up(frame);
    s.cursor_row = kTextRows;
    s.cursor_column = 1;
    s.wrap_pending = false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    draw_glyph(frame, s.cursor_row, s.cursor_column, static_cast<std::uint8_t>(text[i]), colour);
    if (++s.cursor_column <= kTextColumns) continue;
    s.cursor_column = 1;
    if (s.cursor_row < kTextRows)
      ++s.cursor_row;
    else if (i + 1 < length)
      scroll_up(frame);
    else
      s.wrap_pending = true;  // the scroll waits for the next text
  }
}

void new_line() {
  Machine& m = machine();
  m.check_quit();
  FrameWrite frame(m);
  end_line(frame, m.screen);
}

void clear_screen() {
  Machine& m = machine();
  m.check_quit();
  {
    FrameWrite frame(m, Painting::may_wait);
    frame.fill(0, kLastX, 0, kLastY, 0);
  }
  ScreenState& s = m.screen;
  s.cursor_row = 1;
  s.cursor_column = 1;
  s.wrap_pending = false;
  s.last_x = kCentreX;
  s.last_y = kCentreY;
}

void draw_line(Point from, Point to, std::optional<int> colour) {
  draw_line_between(from, to, colour);
}
void draw_line(Point from, Point to, int colour) {
  draw_line_between(from, to, colour);
}

void draw_line_to(Point to, std::optional<int> colour) {
  draw_line_on_to(to, colour);
}
void draw_line_to(Point to, int colour) {
  draw_line_on_to(to, colour);
}

void draw_box(Point corner1, Point corner2, std::optional<int> colour, BoxStyle style) {
  Machine& m = machine();
  m.check_quit();
  ScreenState& s = m.screen;
  require_graphics_screen(s);
  const Pixel p1 = convert_point(s, corner1);
  const Pixel p2 = convert_point(s, corner2);
  const std::uint8_t c = choose_colour(s, colour);

  if (style == BoxStyle::outline) {
    FrameWrite frame(m, Painting::may_wait);
    clip_and_plot(frame, {p1.x, p1.y}, {p2.x, p1.y}, c);  // top
    clip_and_plot(frame, {p2.x, p1.y}, {p2.x, p2.y}, c);  // right
    clip_and_plot(frame, {p1.x, p2.y}, {p2.x, p2.y}, c);  // bottom
    clip_and_plot(frame, {p1.x, p1.y}, {p1.x, p2.y}, c);  // left
    return;
  }

  int x_low = std::min(p1.x, p2.x), x_high = std::max(p1.x, p2.x);
  int y_low = std::min(p1.y, p2.y), y_high = std::max(p1.y, p2.y);
  if (x_high < 0 || x_low > kLastX || y_high < 0 || y_low > kLastY) return;
  x_low = std::max(x_low, 0);
  y_low = std::max(y_low, 0);
  x_high = std::min(x_high, kLastX);
  y_high = std::min(y_high, kLastY);
  FrameWrite frame(m, Painting::may_wait);
  frame.fill(x_low, x_high, y_low, y_high, c);
}

}  // namespace services
