// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "linecanvas/linecanvas.h"
#include "services/machine.h"
#include "services/run.h"
#include "test_support/virtual_machine.h"

using namespace services;
using linecanvas::kDefaultLineSize;

namespace {

constexpr KeyEvent kCursorUp{0, scan_code::kUp};
constexpr int kFramePixels = 2 * 639 + 2 * 479 - 4;
const ToneEntry kWaitNote{1129, 42, 6};  // "o4l24c"

class PictureCycleTest : public ::testing::Test {
 protected:
  linecanvas::LineCanvasRun run;
  linecanvas::LineCanvasState& state = run.record;
  PictureCycleTest() {
    vm.machine.sound.tone_log = &tones;
    set_graphics_screen(kGraphicsMode);
    set_text_colour(11);
    linecanvas::set_starting_settings(state);
    seed_random(4711);
    // The keys typed when the program waits with no time limit, one per wait; a wait that finds none
    // left is a fault of the test.
    vm.platform.on_idle = [this] {
      if (at_wait.empty()) {
        ADD_FAILURE() << "the program waits for a key";
        return;
      }
      vm.platform.type_key(at_wait.front());
      at_wait.pop_front();
    };
  }
  // One pass of the cycle, as picture_cycle runs it.
  void pass() { linecanvas::driver().step({}); }
  void answer_wait_with(char c) { at_wait.push_back({static_cast<std::uint8_t>(c), 0}); }
  std::int64_t now() const { return vm.platform.now_ns(); }
  int wait_notes() const {
    int n = 0;
    for (const ToneRecord& t : tones)
      n += t.entry.divisor == kWaitNote.divisor && t.entry.sound_units == kWaitNote.sound_units &&
           t.entry.silence_units == kWaitNote.silence_units;
    return n;
  }

  std::deque<KeyEvent> at_wait;
  std::vector<ToneRecord> tones;
  test_support::VirtualMachine vm;
};

TEST_F(PictureCycleTest, KeysReadAfterAPictureAreAppliedByTheTable) {
  const struct {
    const char* what;
    KeyEvent key;
    Real size_before;
    Real size_after;
    std::string last_key;
  } cases[] = {
      {"plus doubles", {'+', 13}, 0.05f, 0.1f, "+"},
      {"minus halves", {'-', 12}, 0.05f, 0.025f, "-"},
      {"enter restores", {13, scan_code::kEnter}, 0.4f, kDefaultLineSize, "\r"},
      {"enter restores after doublings",
       {13, scan_code::kEnter},
       8 * kDefaultLineSize,
       kDefaultLineSize,
       "\r"},
      {"enter restores from zero", {13, scan_code::kEnter}, 0, kDefaultLineSize, "\r"},
      {"enter restores from infinity",
       {13, scan_code::kEnter},
       std::numeric_limits<Real>::infinity(),
       kDefaultLineSize,
       "\r"},
      {"another key does nothing", {'x', 45}, 0.4f, 0.4f, "x"},
      {"an extended key does nothing", kCursorUp, 0.4f, 0.4f, std::string{'\0', 'H'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state.line_size = c.size_before;
    vm.platform.type_key(c.key);
    pass();
    EXPECT_EQ(state.line_size, c.size_after);
    EXPECT_EQ(state.last_key, c.last_key);
  }
  EXPECT_EQ(wait_notes(), 0);
}

TEST_F(PictureCycleTest, NoKeyMeansAPauseOfEighteenTicksAndNothingChanges) {
  pass();
  EXPECT_EQ(now(), tick_start_ns(18));
  EXPECT_EQ(state.last_key, "");
  EXPECT_EQ(state.line_size, kDefaultLineSize);
}

TEST_F(PictureCycleTest, KeyDuringThePauseEndsItAtTheNextTick) {
  vm.platform.type_key_at(tick_start_ns(5) + 1000, {'+', 13});
  pass();
  EXPECT_EQ(now(), tick_start_ns(6));
  EXPECT_EQ(state.line_size, 0.1f);
}

TEST_F(PictureCycleTest, KeysTypedDuringAPictureWaitOutThePauseAndApplyOnePerPicture) {
  vm.platform.type_character('-');
  vm.platform.type_character('+');
  vm.platform.type_character('+');
  pass();
  EXPECT_EQ(now(), tick_start_ns(18));  // the waiting keys did not shorten the pause
  EXPECT_EQ(state.line_size, 0.025f);
  pass();
  EXPECT_EQ(state.line_size, 0.05f);
  pass();
  EXPECT_EQ(state.line_size, 0.1f);
}

TEST_F(PictureCycleTest, EscapeAfterAPictureEndsTheProgram) {
  vm.platform.type_character('\x1b');
  EXPECT_THROW(pass(), ProgramEnd);
  finish_run(vm.machine);
  EXPECT_FALSE(vm.platform.screen_shown());
}

TEST_F(PictureCycleTest, HalvingEndsAtZeroWhereLinesAreDots) {
  int halvings = 0;
  while (state.line_size > 0) {
    vm.platform.type_character('-');
    pass();
    ASSERT_LE(++halvings, 160);
  }
  EXPECT_GE(halvings, 140);
  // At 0 '+' and '-' keep 0 and every line is a single dot.
  for (char c : {'+', '-'}) {
    vm.platform.type_character(c);
    pass();
    EXPECT_EQ(state.line_size, 0);
  }
  EXPECT_EQ(state.half_length, 0);
  const int lit = 640 * 480 - vm.count(0);
  EXPECT_LE(lit, kFramePixels + 1000);
  EXPECT_GT(lit, kFramePixels + 950);  // a few dots fall on the frame or on one another
}

TEST_F(PictureCycleTest, FarMoreDoublingsThanARealHoldsPaintOn) {
  for (int i = 0; i < 140; ++i) {
    vm.platform.type_character('+');
    pass();
    EXPECT_EQ(state.line_number, 1001);
  }
  EXPECT_EQ(state.line_size, std::numeric_limits<Real>::infinity());
  // Past the range of a Real no line can be placed: the pictures show the frame alone, and halving an
  // infinity leaves it infinite.
  vm.platform.type_character('-');
  pass();
  EXPECT_EQ(state.line_size, std::numeric_limits<Real>::infinity());
  EXPECT_EQ(vm.count(11), kFramePixels);
  EXPECT_EQ(vm.count(0), 640 * 480 - kFramePixels);
}

// Wait mode: SPACE read after a picture sounds the note and waits for a key at once.
TEST_F(PictureCycleTest, SpaceSwitchesTheWaitModeOnAndAnotherKeyAtTheWaitSwitchesItOff) {
  vm.platform.type_character(' ');
  answer_wait_with(' ');
  pass();  // the pause reads SPACE; the note; the wait is answered by SPACE
  EXPECT_EQ(state.last_key, " ");
  EXPECT_EQ(wait_notes(), 1);

  // Still in wait mode: no pause, the note at once after the picture, then the wait.
  const std::int64_t before = now();
  answer_wait_with('x');
  pass();
  EXPECT_EQ(wait_notes(), 2);
  EXPECT_EQ(state.last_key, "x");
  EXPECT_LT(now() - before, tick_start_ns(18) / 4);  // the note's length only, not the one-second pause

  // Back to normal: the pause overwrites the key that ended the wait mode.
  const std::int64_t start = now();
  pass();
  EXPECT_EQ(state.last_key, "");
  EXPECT_EQ(wait_notes(), 2);
  EXPECT_GT(now() - start, tick_start_ns(17));
}

TEST_F(PictureCycleTest, KeysAtTheWaitOnlyEndTheWaitMode) {
  const struct {
    const char* what;
    char key;
  } cases[] = {{"escape", '\x1b'}, {"plus", '+'}, {"minus", '-'}, {"enter", '\r'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state.last_key = " ";
    answer_wait_with(c.key);
    EXPECT_NO_THROW(pass());
    EXPECT_EQ(state.line_size, kDefaultLineSize);
    EXPECT_NO_THROW(pass());  // the pause reads no key
    EXPECT_EQ(state.line_size, kDefaultLineSize);
    EXPECT_EQ(state.last_key, "");
  }
}

TEST_F(PictureCycleTest, ExtendedKeyAtTheWaitEndsTheWaitModeAsOneCharacter) {
  state.last_key = " ";
  at_wait.push_back(kCursorUp);
  pass();
  EXPECT_EQ(state.last_key, std::string(1, '\0'));
  pass();
  EXPECT_EQ(state.last_key, "");  // its scan code never shows
}

TEST_F(PictureCycleTest, KeyTypedDuringAPictureAnswersTheWaitAtOnce) {
  state.last_key = " ";
  vm.platform.type_character('+');
  pass();  // on_idle fails the test if the program waits
  EXPECT_EQ(wait_notes(), 1);
  EXPECT_EQ(state.last_key, "+");
  EXPECT_EQ(state.line_size, kDefaultLineSize);
}

TEST_F(PictureCycleTest, CycleRunsUntilEscape) {
  vm.platform.type_key_at(tick_start_ns(40) + 1000, {'+', 13});
  vm.platform.type_key_at(tick_start_ns(60) + 1000, {'\x1b', scan_code::kEscape});
  EXPECT_THROW(linecanvas::picture_cycle(), ProgramEnd);
  EXPECT_EQ(state.line_size, 0.1f);
  // Pauses end at ticks 18, 36, 41 ('+'), 59 and 61 (ESC).
  EXPECT_EQ(now(), tick_start_ns(61));
}

}  // namespace
