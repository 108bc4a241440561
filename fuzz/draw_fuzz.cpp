// SPDX-License-Identifier: GPL-2.0-or-later
// draw_line, draw_box and clear_screen with any coordinates (raw doubles included: huge, infinite, NaN) and
// any colour. Checks: only colours 0..15 on the screen; the last point reached is the rounded second point;
// a filled box changes exactly its clipped rectangle; a line changes only pixels in its own colour inside the
// bounds of its end points (anywhere, but still in its colour, when a point cannot be converted), and a line
// on the screen sets both end points and the same pixels as its reverse.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "fuzz_machine.h"
#include "services/screen.h"

using namespace services;

namespace {

// The screen as it stood before the operation under check. After each operation only the rows the shape
// may reach are compared pixel by pixel and copied over; the others are compared whole, with memcmp.
using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;
Pixels shadow;

double coordinate(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:  // near the screen, on and around the halves where rounding ties
      return in.ConsumeIntegralInRange(-200, 840) + in.ConsumeIntegralInRange(0, 3) * 0.25;
    case 1:  // around the edges of the 16-bit range
      return in.ConsumeIntegralInRange(-32770, -32766) + (in.ConsumeBool() ? 0.5 : 0.0) +
             (in.ConsumeBool() ? 65535.0 : 0.0);
    case 2: {
      constexpr double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     1e300,
                                     -1e300,
                                     std::numeric_limits<double>::denorm_min(),
                                     -0.0,
                                     2147483648.0,
                                     -2147483649.0};
      return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
    }
    case 3:
      return in.ConsumeFloatingPointInRange(-70000.0, 70000.0);
    default:
      return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
  }
}

Point point(FuzzedDataProvider& in) {
  const double x = coordinate(in);
  return {x, coordinate(in)};
}

std::optional<int> colour(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  return in.ConsumeIntegral<int>();
}

// The pixel a coordinate rounds to, when it fits a signed 16-bit value.
std::optional<int> rounded(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
  return static_cast<int>(r);
}

bool on_screen(int x, int y) {
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

void check_last_point(const ScreenState& s, Point p) {
  const auto x = rounded(p.x), y = rounded(p.y);
  if (x && y) fuzz::check(s.last_x == *x && s.last_y == *y, "last point reached is not the rounded point");
}

int expected_colour(const ScreenState& s, std::optional<int> c) {
  return c ? (*c & 15) : s.text_colour;
}

// High bit of each byte of `v` that is not zero.
std::uint64_t nonzero_bytes(std::uint64_t v) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  return (((v & kLow7) + kLow7) | v) & ~kLow7;
}

// Pixels of a row span that differ from the shadow; any of them not in colour c fails.
int span_changes(const std::uint8_t* before, const std::uint8_t* after, int n, std::uint8_t c) {
  int changed = 0;
  std::uint64_t wrong = 0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t b, a;
    std::memcpy(&b, before + i, 8);
    std::memcpy(&a, after + i, 8);
    const std::uint64_t moved = nonzero_bytes(a ^ b);
    wrong |= moved & nonzero_bytes(a ^ (0x0101010101010101u * c));
    changed += std::popcount(moved);
  }
  for (; i < n; ++i) {
    changed += after[i] != before[i];
    wrong |= after[i] != before[i] && after[i] != c;
  }
  if (wrong != 0) fuzz::fail("a pixel changed to a colour other than the one drawn");
  return changed;
}

// Every pixel that changed since the shadow has colour c and lies in [x0, x1] x [y0, y1]; the shadow then
// takes the new rows. Returns how many changed.
int check_changes(const Pixels& after, int c, int x0, int y0, int x1, int y1) {
  const int ylo = std::max(y0, 0), yhi = std::min(y1, kScreenHeight - 1);
  const int xlo = std::max(x0, 0), xhi = std::min(x1, kScreenWidth - 1);
  if (ylo > yhi || xlo > xhi) {
    if (std::memcmp(after.data(), shadow.data(), after.size()) != 0)
      fuzz::fail("a pixel changed outside the shape's bounds");
    return 0;
  }
  const std::size_t top = static_cast<std::size_t>(ylo) * kScreenWidth;
  const std::size_t bottom = static_cast<std::size_t>(yhi + 1) * kScreenWidth;
  if (std::memcmp(after.data(), shadow.data(), top) != 0 ||
      std::memcmp(after.data() + bottom, shadow.data() + bottom, after.size() - bottom) != 0)
    fuzz::fail("a pixel changed outside the shape's bounds");
  int changed = 0;
  for (int y = ylo; y <= yhi; ++y) {
    const std::uint8_t* b = shadow.data() + y * kScreenWidth;
    const std::uint8_t* a = after.data() + y * kScreenWidth;
    if (std::memcmp(a, b, kScreenWidth) == 0) continue;
    if (std::memcmp(a, b, static_cast<std::size_t>(xlo)) != 0 ||
        std::memcmp(a + xhi + 1, b + xhi + 1, static_cast<std::size_t>(kScreenWidth - 1 - xhi)) != 0)
      fuzz::fail("a pixel changed outside the shape's bounds");
    changed += span_changes(b + xlo, a + xlo, xhi - xlo + 1, static_cast<std::uint8_t>(c));
  }
  std::memcpy(shadow.data() + top, after.data() + top, bottom - top);
  return changed;
}

// A shape whose points cannot be converted: where it lands is the implementation's choice, its colour not.
void check_anywhere(const Pixels& after, int c) {
  check_changes(after, c, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

void check_filled_box(const Pixels& after, Point a, Point b, int c) {
  const auto ax = rounded(a.x), ay = rounded(a.y), bx = rounded(b.x), by = rounded(b.y);
  if (!ax || !ay || !bx || !by) return check_anywhere(after, c);
  const int x0 = std::max(std::min(*ax, *bx), 0), x1 = std::min(std::max(*ax, *bx), kScreenWidth - 1);
  const int y0 = std::max(std::min(*ay, *by), 0), y1 = std::min(std::max(*ay, *by), kScreenHeight - 1);
  check_changes(after, c, x0, y0, x1, y1);
  if (x0 > x1) return;
  std::array<std::uint8_t, kScreenWidth> filled;
  filled.fill(static_cast<std::uint8_t>(c));
  for (int y = y0; y <= y1; ++y)
    if (std::memcmp(after.data() + y * kScreenWidth + x0, filled.data(),
                    static_cast<std::size_t>(x1 - x0 + 1)))
      fuzz::fail("a pixel of a filled box is not in its colour");
}

// A line's pixels stay within the bounds of its end points (one pixel of slack for the clipper's rounding).
void check_line(const Pixels& after, std::optional<int> fx, std::optional<int> fy, Point to, int c) {
  const auto tx = rounded(to.x), ty = rounded(to.y);
  if (!fx || !fy || !tx || !ty) return check_anywhere(after, c);
  check_changes(after, c, std::min(*fx, *tx) - 1, std::min(*fy, *ty) - 1, std::max(*fx, *tx) + 1,
                std::max(*fy, *ty) + 1);
  if (on_screen(*fx, *fy) && on_screen(*tx, *ty)) {
    fuzz::check(after[*fy * kScreenWidth + *fx] == c && after[*ty * kScreenWidth + *tx] == c,
                "a line on the screen does not set both end points");
  }
}

// The same line drawn both ways on a black screen sets the same pixels (and none outside the rows between
// its end points).
void check_reverse(Point a, Point b) {
  const auto ax = rounded(a.x), ay = rounded(a.y), bx = rounded(b.x), by = rounded(b.y);
  if (!ax || !ay || !bx || !by || !on_screen(*ax, *ay) || !on_screen(*bx, *by)) return;
  Framebuffer& frame = machine().frame;
  const int y0 = std::min(*ay, *by), y1 = std::max(*ay, *by);
  const std::size_t begin = static_cast<std::size_t>(y0) * kScreenWidth;
  const std::size_t length = static_cast<std::size_t>(y1 - y0 + 1) * kScreenWidth;
  clear_screen();
  draw_line(a, b, 1);
  fuzz::check(
      test_support::rows_blank(frame.pixels, 0, y0 - 1) && test_support::rows_blank(frame.pixels, y1 + 1),
      "a line on the screen drew outside its rows");
  static Pixels forward;
  std::memcpy(forward.data() + begin, frame.pixels.data() + begin, length);
  clear_screen();
  draw_line(b, a, 1);
  fuzz::check(test_support::rows_blank(frame.pixels, 0, y0 - 1) &&
                  test_support::rows_blank(frame.pixels, y1 + 1) &&
                  std::memcmp(forward.data() + begin, frame.pixels.data() + begin, length) == 0,
              "a line and its reverse set different pixels");
  shadow.fill(0);
  std::memcpy(shadow.data() + begin, frame.pixels.data() + begin, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FuzzMachine fm;
  set_graphics_screen(kGraphicsMode);
  Framebuffer& frame = fm.machine.frame;
  ScreenState& screen = fm.machine.screen;
  shadow = frame.pixels;

  for (int op = 0; op < 64 && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: {
        const Point from = point(in), to = point(in);
        const std::optional<int> c = colour(in);
        const int want = expected_colour(screen, c);
        draw_line(from, to, c);
        check_last_point(screen, to);
        check_line(frame.pixels, rounded(from.x), rounded(from.y), to, want);
        if (in.ConsumeIntegralInRange(0, 7) == 0) check_reverse(from, to);
        break;
      }
      case 1: {
        const int fx = screen.last_x, fy = screen.last_y;
        const Point to = point(in);
        const std::optional<int> c = colour(in);
        const int want = expected_colour(screen, c);
        draw_line_to(to, c);
        check_last_point(screen, to);
        check_line(frame.pixels, fx, fy, to, want);
        break;
      }
      case 2: {
        const Point a = point(in), b = point(in);
        const std::optional<int> c = colour(in);
        const int want = expected_colour(screen, c);
        draw_box(a, b, c, BoxStyle::filled);
        check_last_point(screen, b);
        check_filled_box(frame.pixels, a, b, want);
        break;
      }
      case 3: {
        const Point a = point(in), b = point(in);
        const std::optional<int> c = colour(in);
        const int want = expected_colour(screen, c);
        draw_box(a, b, c, BoxStyle::outline);
        check_last_point(screen, b);
        const auto ax = rounded(a.x), ay = rounded(a.y), bx = rounded(b.x), by = rounded(b.y);
        if (!ax || !ay || !bx || !by) {
          check_anywhere(frame.pixels, want);
        } else {
          check_changes(frame.pixels, want, std::min(*ax, *bx) - 1, std::min(*ay, *by) - 1,
                        std::max(*ax, *bx) + 1, std::max(*ay, *by) + 1);
          for (const auto& [x, y] : {std::pair{*ax, *ay}, {*bx, *ay}, {*ax, *by}, {*bx, *by}})
            if (on_screen(x, y))
              fuzz::check(frame.pixels[y * kScreenWidth + x] == want,
                          "a box corner on the screen is not set");
        }
        break;
      }
      case 4:
        set_text_colour(in.ConsumeIntegral<int>());
        break;
      case 5:
        clear_screen();
        fuzz::check(screen.last_x == 320 && screen.last_y == 240,
                    "clear_screen does not reset the last point");
        fuzz::check(test_support::rows_blank(frame.pixels), "clear_screen left a pixel");
        shadow.fill(0);
        break;
    }
  }
  fuzz::check_colours(frame);
  return 0;
}
