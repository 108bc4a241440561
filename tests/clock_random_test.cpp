// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/clock_random.h"

#include <gtest/gtest.h>

#include <cmath>

#include "services/machine.h"
#include "test_support/virtual_machine.h"

using namespace services;

namespace {

std::int64_t ns_of_tick(std::int64_t tick) {
  // Gives the first nanosecond after midnight that falls in the given tick.
  return tick_start_ns(tick);
}

TEST(Random, KnownSequencesAfterSeeding) {
  test_support::VirtualMachine vm;
  // A fresh machine's generator starts with every state bit set, before any seed.
  EXPECT_EQ(vm.machine.random.state, 0xFFFFFFFFu);
  seed_random(0);
  EXPECT_EQ(random_fraction(), 0.0);
  EXPECT_EQ(random_fraction(), 0.031379939522594213);
  EXPECT_EQ(random_fraction(), 0.8610484669916332);
  seed_random(1.0);
  // The state takes the seed's single-precision bit pattern: 1.0f is 0x3F800000.
  EXPECT_EQ(vm.machine.random.state, 0x3F800000u);
  EXPECT_EQ(random_fraction(), 0.240234375);
}

TEST(Random, SeedIsRoundedToSinglePrecisionFirst) {
  test_support::VirtualMachine vm;
  seed_random(0.1);  // the double 0.1 and the float 0.1f seed alike
  const std::uint32_t from_double = vm.machine.random.state;
  seed_random(0.1f);
  EXPECT_EQ(vm.machine.random.state, from_double);
  // 0x3DCCCCCD is the bit pattern of 0.1f, so the double was rounded to float before its bits were
  // taken.
  EXPECT_EQ(from_double, 0x3DCCCCCDu);
}

TEST(Random, LargestDrawsBecomeOneWhenStored) {
  // A draw 64 steps of 2^-31 below 1 rounds up to 1.0f when stored as Real; a draw 65 steps below
  // stays under 1.
  const double draw = (2147483648.0 - 64) / 2147483648.0;
  EXPECT_EQ(static_cast<Real>(draw), 1.0f);
  EXPECT_LT(static_cast<Real>((2147483648.0 - 65) / 2147483648.0), 1.0f);
}

TEST(Arithmetic, RoundingAndRemainders) {
  // to_integer_part floors toward minus infinity, so -0.5 becomes -1, not 0.
  EXPECT_EQ(to_integer_part(15.999), 15);
  EXPECT_EQ(to_integer_part(-0.5), -1);
  struct Case {
    double in;
    int out;
  };
  // whole_number rounds halves to even: 2.5 to 2, 3.5 to 4, -0.5 to 0 and 321.5 to 322.
  for (const Case c :
       {Case{2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {320.5, 320}, {321.5, 322}, {0.49999, 0}})
    EXPECT_EQ(whole_number(c.in), c.out) << c.in;
  EXPECT_EQ(real_remainder(1000, 15), 10);
  // The remainder keeps the dividend's sign, so -7 by 3 gives -1; it also works on fractions, so
  // 7.5 by 2 gives 1.5.
  EXPECT_EQ(real_remainder(-7, 3), -1);
  EXPECT_EQ(real_remainder(7.5f, 2), 1.5);
  EXPECT_EQ(square_root(0.0625), 0.25);
}

TEST(Arithmetic, ErrorsEndTheProgram) {
  test_support::VirtualMachine vm;
  // A negative root throws error 5 and a zero divisor throws error 11, each as a RunTimeError
  // carrying its message.
  try {
    square_root(-1);
    FAIL();
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), 5);
    EXPECT_STREQ(e.what(), "Illegal function call");
  }
  try {
    real_remainder(1, 0);
    FAIL();
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), 11);
    EXPECT_STREQ(e.what(), "Division by zero");
  }
}

TEST(Clock, CountsWholeTicksSinceMidnight) {
  // The machine's clock starts at the first nanosecond of tick 786520.
  test_support::VirtualMachine vm(ns_of_tick(786520));  // 12:00
  EXPECT_EQ(clock_ticks(), 786520);
  const double first = clock_seconds();
  // One nanosecond before the next tick, the reading must not move, because the clock counts only
  // whole ticks.
  vm.platform.advance_to(ns_of_tick(786521) - 1 - ns_of_tick(786520));
  EXPECT_EQ(clock_seconds(), first);  // same tick, same reading
  vm.platform.advance_to(ns_of_tick(786521) - ns_of_tick(786520));
  EXPECT_EQ(clock_ticks(), 786521);
  // Seconds are the whole tick count times the tick length.
  EXPECT_DOUBLE_EQ(clock_seconds(), 786521 * kClockTickSeconds);
}

TEST(Clock, StartsAgainAtMidnight) {
  const std::int64_t day = 86400LL * 1000000000LL;
  // Just before midnight the count is kTicksPerDay itself; one nanosecond later it is 0, and the
  // seconds fall back.
  test_support::VirtualMachine vm(day - 1);
  EXPECT_EQ(clock_ticks(), kTicksPerDay);
  const double before = clock_seconds();
  vm.platform.advance_to(1);
  EXPECT_EQ(clock_ticks(), 0);
  EXPECT_LT(clock_seconds() - before, 0);
}

}  // namespace
