// SPDX-License-Identifier: GPL-2.0-or-later
// Carrying a kept session on: which keys the catching up types, and a whole continued session, caught up
// on the virtual backend and then live (here a second virtual backend standing in for the window), which
// replays exactly from its recording.
#include "session/continuation.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recipe/session_recorder.h"
#include "render/render.h"
#include "services/run.h"
#include "session/programs.h"
#include "virtual_platform/forwarding_platform.h"

namespace {

using recipes::Key;
using recipes::Recipe;
using recipes::TimedKey;
using session::continuation_of;
using session::ContinuingPlatform;
using virtual_platform::VirtualPlatform;

constexpr std::int64_t kSecond = 1000000000;

TimedKey at(const char* name, int step) {
  return {*recipes::key_named(name), step};
}

struct EndCase {
  const char* label;
  const session::ProgramInfo& program;
  std::vector<TimedKey> keys;
  std::optional<int> steps;
  std::vector<TimedKey> typed;  // what catching up types
  int end_step;
  bool ended;
};

TEST(Continuation, TypesTheSessionUpToItsEndKey) {
  const session::ProgramInfo& tone = session::tonecanvas_program();
  const session::ProgramInfo& line = session::linecanvas_program();
  const Key q = *recipes::key_named("q");
  const std::vector<EndCase> cases = {
      {"tonecanvas's space",
       tone,
       {at("x", 0), at("up", 5), at("space", 9)},
       9,
       {at("x", 0), at("up", 5)},
       9,
       true},
      {"linecanvas's esc", line, {at("a", 0), at("esc", 4)}, 4, {at("a", 0)}, 4, true},
      {"another program's end key",
       tone,
       {at("x", 0), at("esc", 7)},
       7,
       {at("x", 0), at("esc", 7)},
       7,
       false},
      {"an end key before the end",
       tone,
       {at("x", 0), at("space", 3)},
       8,
       {at("x", 0), at("space", 3)},
       8,
       false},
      {"Ctrl+Break", line, {at("a", 0), at("ctrl-break", 2)}, 2, {at("a", 0)}, 2, true},
      {"Ctrl+Break and the key it dropped",
       tone,
       {at("x", 0), at("ctrl-break", 6), {q, 6}},
       6,
       {at("x", 0)},
       6,
       true},
      {"Ctrl+Break at the help screen", tone, {at("ctrl-break", 0)}, 0, {}, 0, true},
      {"the help screen's space", tone, {at("space", 0)}, 0, {at("space", 0)}, 0, false},
      {"closed by the window", tone, {at("x", 0), at("up", 4)}, 11, {at("x", 0), at("up", 4)}, 11, false},
      {"killed, no end line",
       line,
       {at("a", 0), at("+", 3)},
       std::nullopt,
       {at("a", 0), at("+", 3)},
       3,
       false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.label);
    Recipe recipe;
    recipe.program = std::string(c.program.name);
    recipe.keys = c.keys;
    recipe.steps = c.steps;
    const session::Continuation continuation = continuation_of(recipe, c.program);
    ASSERT_EQ(continuation.keys.size(), c.typed.size());
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      EXPECT_EQ(continuation.keys[i].key, c.typed[i].key);
      EXPECT_EQ(continuation.keys[i].at, c.typed[i].at);
    }
    EXPECT_EQ(continuation.end_step, c.end_step);
    EXPECT_EQ(continuation.ended, c.ended);
  }
}

// The live backend stand-in: the screen kept as it stood when the display was given back.
class Keeping final : public virtual_platform::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void show_screen(const services::Framebuffer& frame) override {
    frame_ = &frame;
    inner_.show_screen(frame);
  }
  void hide_screen() override {
    if (frame_ != nullptr && inner_.screen_shown() && screen.empty()) {
      std::lock_guard lock(frame_->mutex);
      screen.assign(frame_->pixels.begin(), frame_->pixels.end());
    }
    inner_.hide_screen();
  }
  render::Screen screen;

 private:
  const services::Framebuffer* frame_ = nullptr;
};

struct Session {
  Recipe recipe;
  render::Screen screen;
};

struct ScheduledKey {
  std::int64_t time_ns;
  const char* name;
};

// The whole program on `platform` (over `keyed`, which types `keys` at their times) until it ends, recorded.
Session run_session(const session::ProgramInfo& program, services::Platform& platform, VirtualPlatform& keyed,
                    Keeping& keeping, ContinuingPlatform* continuing, const std::vector<ScheduledKey>& keys) {
  for (const ScheduledKey& key : keys) keyed.report_at(key.time_ns, *recipes::key_named(key.name));
  services::Machine machine(platform);
  recipes::SessionRecorder recorder{std::string(program.name)};
  machine.observer = &recorder;
  if (continuing != nullptr) continuing->watch(machine);
  EXPECT_EQ(services::run_program_on(machine, program.name.data(), program.driver().run), 0);
  recorder.finish();
  return {recorder.recipe(), keeping.screen};
}

Session record(const session::ProgramInfo& program, std::int64_t ticks,
               const std::vector<ScheduledKey>& keys) {
  VirtualPlatform live(services::tick_start_ns(ticks));
  Keeping keeping(live);
  return run_session(program, keeping, live, keeping, nullptr, keys);
}

Session carry_on(const session::ProgramInfo& program, const Recipe& kept,
                 const std::vector<ScheduledKey>& keys) {
  VirtualPlatform live(12345 * kSecond);  // the live clock reads another time of day: it is not used
  Keeping keeping(live);
  ContinuingPlatform continuing(keeping, kept, program);
  Session session = run_session(program, continuing, live, keeping, &continuing, keys);
  EXPECT_FALSE(continuing.catching_up());
  return session;
}

render::RunResult replay(const session::ProgramInfo& program, const Recipe& recipe) {
  render::RunRequest request;
  request.program = program.id;
  request.ticks = recipe.ticks;
  request.steps = recipe.end_step();
  request.keys = recipe.keys;
  return render::run(request);
}

void expect_keys_begin_with(const std::vector<TimedKey>& keys, const std::vector<TimedKey>& start) {
  ASSERT_GT(keys.size(), start.size());
  for (std::size_t i = 0; i < start.size(); ++i) {
    EXPECT_EQ(keys[i].key, start[i].key) << "key " << i;
    EXPECT_EQ(keys[i].at, start[i].at) << "key " << i;
  }
}

// A session ended by its end key, carried on live from just before it (at a step boundary for tonecanvas,
// inside linecanvas's wait for a key after its last picture), and ended again: the recording holds the
// caught-up keys, then the live ones, and replays to the live run's last screen.
TEST(Continuation, AContinuedSessionReplaysExactlyFromItsRecording) {
  struct Case {
    const session::ProgramInfo& program;
    std::int64_t ticks;
    std::vector<ScheduledKey> first, then;
  };
  const std::vector<Case> cases = {
      {session::tonecanvas_program(),
       400000,
       {{kSecond, "x"}, {2 * kSecond, "up"}, {3 * kSecond, "space"}},
       {{kSecond / 2, "right"}, {kSecond, "0"}, {6 * kSecond, "space"}}},
      // Wait mode on, and Ctrl+Break at its wait after a picture: the continued session goes live there.
      {session::linecanvas_program(),
       900000,
       {{kSecond, "a"}, {2 * kSecond + kSecond / 2, "space"}, {5 * kSecond, "ctrl-break"}},
       {{kSecond, "+"}, {4 * kSecond, "esc"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.name);
    const Session first = record(c.program, c.ticks, c.first);
    ASSERT_TRUE(first.recipe.steps);
    ASSERT_GT(*first.recipe.steps, 1);
    const Session second = carry_on(c.program, first.recipe, c.then);

    EXPECT_EQ(second.recipe.ticks, first.recipe.ticks);
    EXPECT_EQ(second.recipe.seed_tick, first.recipe.seed_tick);
    ASSERT_TRUE(second.recipe.steps);
    EXPECT_GT(*second.recipe.steps, *first.recipe.steps);
    const std::vector<TimedKey> caught_up = continuation_of(first.recipe, c.program).keys;
    EXPECT_EQ(caught_up.size() + 1, first.recipe.keys.size());
    expect_keys_begin_with(second.recipe.keys, caught_up);
    EXPECT_EQ(second.recipe.keys.size(), caught_up.size() + c.then.size());

    const render::RunResult again = replay(c.program, second.recipe);
    EXPECT_EQ(again.stop, render::Stop::program_ended);
    EXPECT_EQ(again.steps, *second.recipe.steps);
    ASSERT_EQ(second.screen.size(), again.screen.size());
    EXPECT_TRUE(second.screen == again.screen) << "the replay's last screen differs from the live run's";
  }
}

// A quit request from the live backend (the window closed) ends the run while it still catches up; the live
// backend never shows the screen.
TEST(Continuation, AQuitWhileCatchingUpEndsTheRun) {
  const session::ProgramInfo& program = session::tonecanvas_program();
  const Session first = record(program, 400000, {{kSecond, "x"}, {3 * kSecond, "space"}});
  VirtualPlatform live(0);
  ContinuingPlatform continuing(live, first.recipe, program);
  services::Machine machine(continuing);
  continuing.watch(machine);
  live.report(services::InputEvent::quit());
  EXPECT_EQ(services::run_program_on(machine, "tonecanvas", program.driver().run), 0);
  EXPECT_TRUE(continuing.catching_up());
  EXPECT_FALSE(live.screen_shown());
  EXPECT_FALSE(live.sound_started());
}

}  // namespace
