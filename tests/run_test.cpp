// SPDX-License-Identifier: GPL-2.0-or-later
// A program run from start to end on the virtual backend: how each way of ending becomes an exit status.
#include "services/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/clock_random.h"
#include "services/screen.h"
#include "services/sound.h"
#include "test_support/virtual_machine.h"

using namespace services;
using virtual_platform::Event;

namespace {

// The runs below hand over plain functions, as the programs do; they reach the test through these.
std::vector<ToneRecord>* g_log = nullptr;

void queue_three_tones_then_end() {
  set_graphics_screen(kGraphicsMode);
  machine().sound.tone_log = g_log;
  for (int i = 0; i < 3; ++i) play_tone(440 + 100 * i, 1);  // 32 units each
  end_program();
}

void stop_with_an_illegal_function_call() {
  set_graphics_screen(kGraphicsMode);
  play_tone(440, 1);
  square_root(-1);
}

TEST(RunProgram, ARunTimeErrorExitsWithStatus1AndNamesTheError) {
  test_support::VirtualMachine vm;
  ::testing::internal::CaptureStderr();
  const int status = run_program_on(vm.machine, "tonecanvas", stop_with_an_illegal_function_call);
  const std::string said = ::testing::internal::GetCapturedStderr();
#ifndef __EMSCRIPTEN__  // under node the module writes its stderr past the redirected descriptor
  EXPECT_EQ(said, "tonecanvas: run-time error 5: Illegal function call\n");
#endif
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(vm.platform.screen_shown());
  EXPECT_FALSE(vm.platform.sound_started());
}

// A quit request (window closed, SIGINT) while the run is already finishing changes nothing: the queued
// tones still play out in full and the status stays 0.
TEST(RunProgram, AQuitRequestWhileEndingLetsTheTonesPlayOut) {
  for (const bool quit_during_end : {false, true}) {
    SCOPED_TRACE(quit_during_end);
    test_support::VirtualMachine vm;
    std::vector<ToneRecord> log;
    g_log = &log;
    // The program ends at once with two tones still waiting; the request comes during the second.
    if (quit_during_end)
      vm.platform.report_at(unit_boundary(40, 48000).sample * 1000000000LL / 48000, Event::quit());
    EXPECT_EQ(run_program_on(vm.machine, "tonecanvas", queue_three_tones_then_end), 0);
    g_log = nullptr;
    ASSERT_EQ(log.size(), 3u);
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].start_unit, 32 * static_cast<int>(i)) << i;
    EXPECT_GE(vm.platform.now_ns(), unit_boundary(96, 48000).sample * 1000000000LL / 48000);
    EXPECT_FALSE(vm.platform.screen_shown());
    EXPECT_FALSE(vm.platform.sound_started());
  }
}

}  // namespace
