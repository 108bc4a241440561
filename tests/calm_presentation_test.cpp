// SPDX-License-Identifier: GPL-2.0-or-later
// Reduce flashing (--calm and the page's setting): large changes at most three times a second, small ones
// as they come, everything when it is off.
#include "platform/calm.h"

#include <gtest/gtest.h>

namespace {

using platform::CalmPresentation;

constexpr std::int64_t kMs = 1'000'000;
// One changed pixel over the threshold counts as large; exactly the threshold counts as small.
constexpr std::int64_t kLarge = CalmPresentation::kLargeChange + 1;
constexpr std::int64_t kSmall = CalmPresentation::kLargeChange;

TEST(CalmPresentation, LargeChangesAtMostThreeTimesASecondSmallOnesAlways) {
  struct Step {
    std::int64_t at_ms;
    std::int64_t changed;
    bool shown;
  };
  // The large change shown at 0 ms holds off other large ones until 334 ms, and the one at 334 ms
  // holds them off until 668 ms. Small and zero changes pass at any time.
  const Step steps[] = {
      {0, kLarge, true},    {16, kLarge, false},  {17, kSmall, true},    {300, kLarge, false},
      {333, kLarge, false}, {334, kLarge, true},  {400, 0, true},        {667, kLarge, false},
      {668, kLarge, true},  {2000, kLarge, true}, {2001, kLarge, false},
  };
  CalmPresentation calm;
  calm.set_on(true);
  int shown_large = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(calm.may_show(s.changed, s.at_ms * kMs), s.shown) << "at " << s.at_ms << " ms";
    // Four large changes get through: at 0, 334, 668 and 2000 ms.
    if (s.shown && s.changed > kSmall) ++shown_large;
  }
  EXPECT_EQ(shown_large, 4);
  // The next large change is due one period after the last one shown, counted from its own time
  // and not from the earlier schedule.
  EXPECT_EQ(calm.next_large_ns(), 2000 * kMs + CalmPresentation::kLargeChangePeriodNs);
}

TEST(CalmPresentation, OffShowsEverything) {
  CalmPresentation calm;
  // set_on is never called, so the presentation stays off and large changes 1 ms apart all pass.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(calm.may_show(kLarge, i * kMs));
}

TEST(CalmPresentation, CountsTheChangedPixelsOfARow) {
  std::uint8_t a[services::kScreenWidth]{};
  std::uint8_t b[services::kScreenWidth]{};
  b[0] = 1;
  b[services::kScreenWidth - 1] = 15;
  b[300] = 7;
  // Differences at the first column, the last column and one in the middle count once each.
  EXPECT_EQ(CalmPresentation::changed_in_row(a, b), 3);
  EXPECT_EQ(CalmPresentation::changed_in_row(a, a), 0);
}

}  // namespace
