// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "services/machine.h"
#include "test_support/checks.h"
#include "test_support/virtual_machine.h"
#include "virtual_platform/forwarding_platform.h"

using namespace services;
using namespace std::string_literals;

namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kDay = 86400 * kSecond;

KeyEvent key(char c, std::uint8_t scan = 0) {
  return {static_cast<std::uint8_t>(c), scan};
}
KeyEvent extended(std::uint8_t scan) {
  return {0, scan};
}

TEST(PollKey, GivesKeyStrings) {
  struct Case {
    KeyEvent typed;
    std::string expected;
  };
  const Case cases[] = {
      {{'.', 52}, "."},
      {{13, scan_code::kEnter}, "\r"},
      {{' ', scan_code::kSpace}, " "},
      {extended(scan_code::kUp), "\0H"s},
      {{224, scan_code::kUp}, "\0H"s},  // grey cursor up as some keyboards report it
      {extended(scan_code::kF1), "\0;"s},
      {{224, 0}, "\xE0"},  // code 224 typed as a character keeps it
      {{0, 0}, "\0\0"s},   // no character and no scan code
      {{'H', 35}, "H"},    // the letter, not the cursor key
  };
  for (const Case& c : cases) {
    test_support::VirtualMachine vm;
    vm.platform.type_key(c.typed);
    EXPECT_EQ(poll_key(), c.expected) << int(c.typed.character) << "/" << int(c.typed.scan_code);
    EXPECT_EQ(poll_key(), "");
  }
}

TEST(PollKey, TakesOneKeyAtATimeInTypedOrder) {
  test_support::VirtualMachine vm;
  EXPECT_EQ(poll_key(), "");
  vm.platform.type_character('a');
  vm.platform.type_key(extended(scan_code::kDown));
  vm.platform.type_character('b');
  EXPECT_EQ(poll_key(), "a");
  EXPECT_EQ(poll_key(), "\0P"s);
  EXPECT_EQ(poll_key(), "b");
  EXPECT_EQ(poll_key(), "");
  EXPECT_EQ(vm.platform.now_ns(), 0);  // never waits
}

TEST(KeyboardBuffer, DropsTheNewestKeyWhenFull) {
  test_support::VirtualMachine vm;
  for (std::size_t i = 0; i < KeyboardState::kCapacity; ++i) vm.platform.type_character('a');
  vm.platform.type_character('z');
  EXPECT_EQ(vm.machine.keyboard.waiting(), KeyboardState::kCapacity);
  std::string last;
  for (std::size_t i = 0; i < KeyboardState::kCapacity; ++i) last = poll_key();
  EXPECT_EQ(last, "a");
  EXPECT_EQ(poll_key(), "");
}

TEST(ReadKey, WaitsForKeysAndDropsScanCodes) {
  test_support::VirtualMachine vm;
  vm.platform.type_key_at(2 * kSecond, extended(scan_code::kUp));
  vm.platform.type_key_at(3 * kSecond, key('x', 45));
  EXPECT_EQ(read_key(1), "\0"s);
  EXPECT_EQ(vm.platform.now_ns(), 2 * kSecond);
  EXPECT_EQ(poll_key(), "");  // the "H" of the cursor key is gone
  EXPECT_EQ(read_key(1), "x");
  EXPECT_EQ(vm.platform.now_ns(), 3 * kSecond);

  vm.platform.type_key({224, scan_code::kDown});
  vm.platform.type_character('q');
  EXPECT_EQ(read_key(2), "\0q"s);
  EXPECT_EQ(read_key(0), "");
}

TEST(KeyboardErrors, OutOfRangeArgumentsAreError5) {
  test_support::VirtualMachine vm;
  for (double bad : {-1.0, -0.001, 86400.001, 1e9, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(test_support::run_time_error_of([=] { sleep_until_key(bad); }), kIllegalFunctionCall) << bad;
  EXPECT_EQ(test_support::run_time_error_of([] { read_key(-1); }), kIllegalFunctionCall);
  EXPECT_EQ(vm.platform.now_ns(), 0);
}

// ---- sleep_until_key

TEST(SleepUntilKey, KeysAlreadyWaitingDoNotEndTheWait) {
  test_support::VirtualMachine vm;
  vm.platform.type_character('a');
  vm.platform.type_key_at(5 * kSecond, key('b'));
  sleep_until_key(0);
  EXPECT_EQ(vm.platform.now_ns(), 5 * kSecond);
  EXPECT_EQ(poll_key(), "a");  // the key that waited first, not the one that ended the wait
  EXPECT_EQ(poll_key(), "b");
}

TEST(SleepUntilKey, ShiftAloneEndsTheWaitAndLeavesNothing) {
  test_support::VirtualMachine vm;
  int idle_calls = 0;
  vm.platform.on_idle = [&] {
    ++idle_calls;
    vm.platform.report(virtual_platform::Event::modifier());
  };
  sleep_until_key(0);
  EXPECT_EQ(idle_calls, 1);
  EXPECT_EQ(poll_key(), "");
}

TEST(SleepUntilKey, WithNoLimitAndNoKeyWaitsForEver) {
  test_support::VirtualMachine vm;
  vm.platform.type_character('a');  // already waiting: not enough
  EXPECT_THROW(sleep_until_key(0), virtual_platform::Stalled);
}

TEST(SleepUntilKey, OneSecondEndsAtTheEighteenthTickBoundary) {
  // Started on a boundary, just after one, and just before one: always the 18th boundary after the call.
  const std::int64_t tick0 = 786520;  // 12:00
  const std::int64_t starts[] = {tick_start_ns(tick0), tick_start_ns(tick0) + 1,
                                 tick_start_ns(tick0 + 1) - 1};
  for (std::int64_t start : starts) {
    test_support::VirtualMachine vm(start);
    const std::int64_t first_tick = clock_ticks();
    sleep_until_key(1);
    const std::int64_t elapsed = vm.platform.now_ns();
    EXPECT_EQ(start + elapsed, tick_start_ns(first_tick + 18)) << start;
    EXPECT_GE(elapsed, 930000000);
    EXPECT_LE(elapsed, 990000000);
  }
}

TEST(SleepUntilKey, LimitsRoundToWholeTicksHalvesToEven) {
  struct Case {
    double seconds;
    std::int64_t ticks;
  };
  // 0.5 s is 9.103 ticks; 2.5 / 18.20648193359375 s is exactly 2.5 ticks, 3.5 / ... exactly 3.5.
  const Case cases[] = {{0.5, 9}, {2.5 / kTicksPerSecond, 2}, {3.5 / kTicksPerSecond, 4}, {10, 182}};
  for (const Case& c : cases) {
    test_support::VirtualMachine vm(tick_start_ns(1000));
    sleep_until_key(c.seconds);
    EXPECT_EQ(vm.platform.now_ns(), tick_start_ns(1000 + c.ticks) - tick_start_ns(1000)) << c.seconds;
  }
}

TEST(SleepUntilKey, KeyEndsTheWaitAtTheNextTickBoundary) {
  test_support::VirtualMachine vm(tick_start_ns(2000));
  const std::int64_t origin = tick_start_ns(2000);
  const std::int64_t key_time = tick_start_ns(2005) - origin + 1000;  // just inside tick 2005
  vm.platform.type_key_at(key_time, key('k'));
  sleep_until_key(1);
  EXPECT_EQ(vm.platform.now_ns(), tick_start_ns(2006) - origin);
  EXPECT_EQ(poll_key(), "k");  // still there
}

TEST(SleepUntilKey, ModifierRepeatOrBreakEndATimedWaitAtTheNextBoundary) {
  using virtual_platform::Event;
  const std::pair<const char*, Event> presses[] = {{"shift alone", Event::modifier()},
                                                   {"ctrl-break", Event::ctrl_break()},
                                                   {"a repeat", Event::typed('r')}};  // one more key event
  for (const auto& [name, press] : presses) {
    const std::int64_t origin = tick_start_ns(3000);
    test_support::VirtualMachine vm(origin);
    vm.platform.report_at(tick_start_ns(3001) - origin + 7, press);
    sleep_until_key(1);
    EXPECT_EQ(vm.platform.now_ns(), tick_start_ns(3002) - origin) << name;
  }
}

TEST(SleepUntilKey, AMarkSetBeforeTheCallIsCleared) {
  const std::int64_t origin = tick_start_ns(3000);
  test_support::VirtualMachine vm(origin);
  vm.platform.report(virtual_platform::Event::modifier());
  vm.platform.type_character('a');
  sleep_until_key(1);
  EXPECT_EQ(vm.platform.now_ns(), tick_start_ns(3018) - origin);
}

// The virtual backend, counting the waits the program makes on it: each is a wake-up on a real backend.
class CountingPlatform final : public virtual_platform::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override {
    ++waits;
    inner_.wait(ready, deadline_ns);
  }
  int waits = 0;
};

TEST(SleepUntilKey, SleepsInOneWaitNotATickAtATime) {
  // A second without a key, then one ended by a key: a wait to the end or to the key, and one to the
  // boundary after the key.
  const std::int64_t origin = tick_start_ns(4000);
  virtual_platform::VirtualPlatform inner(origin);
  CountingPlatform counting(inner);
  Machine machine(counting);
  MachineScope scope(machine);
  sleep_until_key(1);
  EXPECT_EQ(inner.now_ns(), tick_start_ns(4018) - origin);
  EXPECT_EQ(counting.waits, 1);
  inner.type_key_at(tick_start_ns(4025) - origin + 1000, key('k'));
  sleep_until_key(1);
  EXPECT_EQ(inner.now_ns(), tick_start_ns(4026) - origin);
  EXPECT_EQ(counting.waits, 3);
}

TEST(SleepUntilKey, ACountdownAcrossMidnightStillEndsAfterEighteenBoundaries) {
  // Half a second before midnight: boundaries up to the day's last (short) tick, midnight, then ticks 1...
  const std::int64_t start = kDay - kSecond / 2;
  test_support::VirtualMachine vm(start);
  const std::int64_t first_tick = clock_ticks();
  const std::int64_t before_midnight = kTicksPerDay - first_tick;  // boundaries into ticks ..1573040
  ASSERT_EQ(before_midnight, 10);
  sleep_until_key(1);
  // 10 boundaries before midnight, midnight itself, then 7 more: the start of tick 7.
  EXPECT_EQ(vm.platform.now_ns(), kDay - start + tick_start_ns(7));
}

TEST(WaitForTicks, EndsAtTheBoundaryItCountsToAcrossMidnight) {
  struct Case {
    std::int64_t start_ns;  // time of day
    std::int64_t boundaries;
    std::int64_t end_ns;  // time of day, counted on from the start's day
    std::int64_t end_tick;
  };
  const Case cases[] = {
      {tick_start_ns(1000), 3, tick_start_ns(1003), 1003},
      {tick_start_ns(1000) + 40000000, 1, tick_start_ns(1001), 1001},
      // From the day's second-last tick: the last, short tick, midnight, then ticks 1 and 2.
      {tick_start_ns(kTicksPerDay - 1), 4, kDay + tick_start_ns(2), 2},
      {tick_start_ns(kTicksPerDay), 2, kDay + tick_start_ns(1), 1},
  };
  for (const Case& c : cases) {
    test_support::VirtualMachine vm(c.start_ns);
    EXPECT_EQ(wait_for_ticks(clock_ticks(), c.boundaries), c.end_tick) << c.start_ns;
    EXPECT_EQ(vm.platform.now_ns(), c.end_ns - c.start_ns) << c.start_ns;
  }
}

// ---- Ctrl+Break

TEST(BreakMark, IsActedOnAtTheNextPollThatFindsAKey) {
  test_support::VirtualMachine vm;
  vm.platform.report(virtual_platform::Event::ctrl_break());
  EXPECT_EQ(poll_key(), "");  // nothing waiting: the mark stays
  EXPECT_TRUE(vm.machine.keyboard.break_pending());
  vm.platform.type_character('a');
  vm.platform.type_character('b');
  EXPECT_THROW(poll_key(), ProgramEnd);
  EXPECT_FALSE(vm.machine.keyboard.break_pending());
  EXPECT_EQ(vm.machine.keyboard.waiting(), 1u);  // one waiting key dropped
  EXPECT_FALSE(vm.platform.screen_shown());
}

TEST(BreakMark, EndsAReadKeyThatIsWaiting) {
  test_support::VirtualMachine vm;
  vm.platform.on_idle = [&] { vm.platform.report(virtual_platform::Event::ctrl_break()); };
  EXPECT_THROW(read_key(1), ProgramEnd);
  EXPECT_FALSE(vm.machine.keyboard.break_pending());
}

TEST(BreakMark, NeverEntersTheBuffer) {
  test_support::VirtualMachine vm;
  vm.platform.report(virtual_platform::Event::ctrl_break());
  EXPECT_EQ(vm.machine.keyboard.waiting(), 0u);
  EXPECT_THROW(act_on_break_mark(), ProgramEnd);  // with nothing waiting it still ends the program
}

}  // namespace
