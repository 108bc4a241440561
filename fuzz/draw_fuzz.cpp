// draw_line, draw_box and clear_screen with any coordinates (raw doubles included: huge, infinite, NaN) and
// any colour. Checks: only colours 0..15 on the screen; the last point reached is the rounded second point;
// a filled box changes exactly its clipped rectangle; a line changes only pixels in its own colour inside the
// bounds of its end points, and a line on the screen sets both end points and the same pixels as its reverse.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "fuzz_machine.h"
#include "services/screen.h"

using namespace services;

namespace {

using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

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

// Every changed pixel has colour c and lies in [x0, x1] x [y0, y1]; returns how many changed.
int check_changes(const Pixels& before, const Pixels& after, int c, int x0, int y0, int x1, int y1) {
  int changed = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const int i = y * kScreenWidth + x;
      if (after[i] > 15) fuzz::fail("a pixel holds a colour outside 0..15");
      if (after[i] == before[i]) continue;
      ++changed;
      if (after[i] != c) fuzz::fail("a pixel changed to a colour other than the one drawn");
      if (x < x0 || x > x1 || y < y0 || y > y1) fuzz::fail("a pixel changed outside the shape's bounds");
    }
  return changed;
}

void check_filled_box(const Pixels& before, const Pixels& after, Point a, Point b, int c) {
  const auto ax = rounded(a.x), ay = rounded(a.y), bx = rounded(b.x), by = rounded(b.y);
  if (!ax || !ay || !bx || !by) return;  // what a failed conversion draws is the implementation's choice
  const int x0 = std::max(std::min(*ax, *bx), 0), x1 = std::min(std::max(*ax, *bx), kScreenWidth - 1);
  const int y0 = std::max(std::min(*ay, *by), 0), y1 = std::min(std::max(*ay, *by), kScreenHeight - 1);
  check_changes(before, after, c, x0, y0, x1, y1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (after[y * kScreenWidth + x] != c) fuzz::fail("a pixel of a filled box is not in its colour");
}

// A line's pixels stay within the bounds of its end points (one pixel of slack for the clipper's rounding).
void check_line(const Pixels& before, const Pixels& after, std::optional<int> fx, std::optional<int> fy,
                Point to, int c) {
  const auto tx = rounded(to.x), ty = rounded(to.y);
  if (!fx || !fy || !tx || !ty) return;
  check_changes(before, after, c, std::min(*fx, *tx) - 1, std::min(*fy, *ty) - 1, std::max(*fx, *tx) + 1,
                std::max(*fy, *ty) + 1);
  if (on_screen(*fx, *fy) && on_screen(*tx, *ty)) {
    fuzz::check(after[*fy * kScreenWidth + *fx] == c && after[*ty * kScreenWidth + *tx] == c,
                "a line on the screen does not set both end points");
  }
}

// The same line drawn both ways on a black screen sets the same pixels.
void check_reverse(Point a, Point b) {
  const auto ax = rounded(a.x), ay = rounded(a.y), bx = rounded(b.x), by = rounded(b.y);
  if (!ax || !ay || !bx || !by || !on_screen(*ax, *ay) || !on_screen(*bx, *by)) return;
  Framebuffer& frame = machine().frame;
  clear_screen();
  draw_line(a, b, 1);
  const Pixels forward = frame.pixels;
  clear_screen();
  draw_line(b, a, 1);
  fuzz::check(frame.pixels == forward, "a line and its reverse set different pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FuzzMachine fm;
  set_graphics_screen(12);
  Framebuffer& frame = fm.machine.frame;
  ScreenState& screen = fm.machine.screen;
  Pixels before;

  for (int op = 0; op < 64 && in.remaining_bytes() > 0; ++op) {
    before = frame.pixels;
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: {
        const Point from = point(in), to = point(in);
        const std::optional<int> c = colour(in);
        const int want = expected_colour(screen, c);
        draw_line(from, to, c);
        check_last_point(screen, to);
        check_line(before, frame.pixels, rounded(from.x), rounded(from.y), to, want);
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
        check_line(before, frame.pixels, fx, fy, to, want);
        break;
      }
      case 2: {
        const Point a = point(in), b = point(in);
        const std::optional<int> c = colour(in);
        const int want = expected_colour(screen, c);
        draw_box(a, b, c, BoxStyle::filled);
        check_last_point(screen, b);
        check_filled_box(before, frame.pixels, a, b, want);
        break;
      }
      case 3: {
        const Point a = point(in), b = point(in);
        const std::optional<int> c = colour(in);
        const int want = expected_colour(screen, c);
        draw_box(a, b, c, BoxStyle::outline);
        check_last_point(screen, b);
        const auto ax = rounded(a.x), ay = rounded(a.y), bx = rounded(b.x), by = rounded(b.y);
        if (ax && ay && bx && by) {
          check_changes(before, frame.pixels, want, std::min(*ax, *bx) - 1, std::min(*ay, *by) - 1,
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
        break;
    }
  }
  fuzz::check_colours(frame);
  return 0;
}
