// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL backend's parts that need no window: the wake sequence the program sleeps on, the clocks, the
// reports that wake the program, the silent sound timer used when no sound device opens, and the watch on
// quit signals and the grace period.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sdl2_platform/quit_watch.h"
#include "sdl2_platform/sdl_platform.h"
#include "sdl2_platform/wake_sequence.h"
#include "services/clock_random.h"
#include "services/tone_player.h"

using sdl2_platform::monotonic_now_ns;
using sdl2_platform::QuitWatch;
using sdl2_platform::SdlPlatform;
using sdl2_platform::WakeSequence;

namespace {

constexpr std::int64_t kMs = 1000000;

TEST(WakeSequence, ReturnsAtOnceWhenReadyOrPastTheDeadline) {
  WakeSequence wake;
  wake.wait([] { return true; }, INT64_MAX);
  wake.wait([] { return false; }, monotonic_now_ns() - kMs);
  wake.wait([] { return false; }, 0);
}

TEST(WakeSequence, TimedWaitEndsAtItsDeadlineNotBefore) {
  WakeSequence wake;
  int looks = 0;
  const std::int64_t deadline = monotonic_now_ns() + 30 * kMs;
  wake.wait(
      [&] {
        ++looks;
        return false;
      },
      deadline);
  EXPECT_GE(monotonic_now_ns(), deadline);
  // It slept: nothing woke it, so the condition was looked at only on entry and after the timeout.
  EXPECT_LE(looks, 2);
}

TEST(WakeSequence, WakesWithoutAChangeDoNotEndTheWait) {
  WakeSequence wake;
  std::atomic<bool> done{false};
  std::atomic<int> spurious{0};
  std::thread waker([&] {
    for (int i = 0; i < 200; ++i) {
      spurious.fetch_add(1);
      wake.wake();
      std::this_thread::yield();
    }
    done.store(true);
    wake.wake();
  });
  wake.wait([&] { return done.load(); }, INT64_MAX);
  EXPECT_TRUE(done.load());
  EXPECT_EQ(spurious.load(), 200);
  waker.join();
}

TEST(WakeSequence, ASleeperWaitingForInputSleepsThroughSoundWakes) {
  WakeSequence wake;
  std::atomic<bool> key{false};
  int looks = 0;
  std::thread sources([&] {
    for (int i = 0; i < 50; ++i) {
      wake.wake(WakeSequence::kSound);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    key.store(true);
    wake.wake(WakeSequence::kInput);
  });
  wake.wait(
      [&] {
        ++looks;
        return key.load();
      },
      INT64_MAX, WakeSequence::kInput);
  sources.join();
  // On entry and at the key; a sound wake between looking and sleeping may add a look, not fifty.
  EXPECT_LE(looks, 10);
}

// A lost wake-up would leave the waiter asleep for good (the test then times out).
TEST(WakeSequence, NoWakeIsLostBetweenLookingAndSleeping) {
  WakeSequence wake;
  std::atomic<int> produced{0};
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      produced.fetch_add(1, std::memory_order_release);
      wake.wake();
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  for (int target = 1; target <= kCount; ++target)
    wake.wait([&] { return produced.load(std::memory_order_acquire) >= target; }, INT64_MAX);
  producer.join();
  EXPECT_EQ(produced.load(), kCount);
}

TEST(SdlPlatform, MonotonicTimeIsTheClockOfTheWaitDeadlines) {
  SdlPlatform platform("test", 0);
  const std::int64_t before = monotonic_now_ns();
  const std::int64_t t = platform.monotonic_ns();
  const std::int64_t after = monotonic_now_ns();
  EXPECT_LE(before, t);
  EXPECT_LE(t, after);
}

// The local second of the day of a system_clock reading: read as the platform reads it (time() may lag the
// clock system_clock reads by up to a second, so it is no reference).
std::int64_t local_second_of_day(std::chrono::system_clock::time_point when) {
  const time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  tm local{};
  localtime_r(&t, &local);
  return std::min(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 86399);
}

TEST(SdlPlatform, TimeOfDayMatchesTheLocalClock) {
  SdlPlatform platform("test", 0);
  const auto before = std::chrono::system_clock::now();
  const std::int64_t ns = platform.ns_since_midnight();
  const auto after = std::chrono::system_clock::now();
  ASSERT_GE(ns, 0);
  ASSERT_LT(ns, 86400LL * 1000000000);
  // The platform's second is one of the two around its reading (they differ only across a second).
  const std::int64_t second = ns / 1000000000;
  EXPECT_TRUE(second == local_second_of_day(before) || second == local_second_of_day(after))
      << second << " not in [" << local_second_of_day(before) << ", " << local_second_of_day(after) << "]";
}

// A clock set to a tick (--ticks) stands at that tick's start until the program waits: a timed wait moves it
// by the wait's own time, through midnight too.
TEST(SdlPlatform, ASetClockMovesOnlyInWaitsBeforeTheFirstKey) {
  SdlPlatform platform("test", 0);
  const std::int64_t start = services::kNanosPerDay - 20 * kMs;
  platform.start_clock_at(start);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(platform.ns_since_midnight(), start);
  const std::int64_t begin = monotonic_now_ns();
  platform.wait([] { return false; }, begin + 50 * kMs);
  const std::int64_t waited = monotonic_now_ns() - begin;
  const std::int64_t moved = platform.ns_since_midnight() + services::kNanosPerDay - start;
  EXPECT_GE(moved, 50 * kMs);
  EXPECT_LE(moved, waited);
}

class RecordingEvents final : public services::PlatformEvents {
 public:
  void key_typed(services::KeyEvent key) override { keys.push_back(key); }
  void key_down() override { ++downs; }
  void break_pressed() override { ++breaks; }
  void quit_requested() override { quit.store(true); }
  std::vector<services::KeyEvent> keys;
  int downs = 0;
  int breaks = 0;
  std::atomic<bool> quit{false};
};

TEST(SdlPlatform, EveryReportReachesTheMachineAndThenWakesTheProgram) {
  SdlPlatform platform("test", 0);
  RecordingEvents machine;
  platform.attach(machine);
  const std::uint32_t start = platform.wake_sequence().count();
  platform.key_typed({'a', 30});
  platform.key_down();
  platform.break_pressed();
  platform.quit_requested();
  EXPECT_EQ(machine.keys, (std::vector<services::KeyEvent>{{'a', 30}}));
  EXPECT_EQ(machine.downs, 1);
  EXPECT_EQ(machine.breaks, 1);
  EXPECT_TRUE(machine.quit.load());
  EXPECT_EQ(platform.wake_sequence().count() - start, 4u);

  // A program asleep in wait() ends its wait on a quit from the event loop's thread.
  RecordingEvents second;
  SdlPlatform other("test", 0);
  other.attach(second);
  std::thread loop([&] { other.quit_requested(); });
  other.wait([&] { return second.quit.load(); }, INT64_MAX);
  loop.join();
}

TEST(SdlPlatform, ScreenRequestsAreKeptForTheEventLoop) {
  SdlPlatform platform("test", 0);
  services::Framebuffer frame;
  EXPECT_EQ(platform.wanted_screen(), nullptr);
  platform.show_screen(frame);
  platform.show_screen(frame);
  EXPECT_EQ(platform.wanted_screen(), &frame);
  platform.hide_screen();
  EXPECT_EQ(platform.wanted_screen(), nullptr);
}

// Counts what a sound device asked of it; read from the test's thread while the device runs.
class CountingSource final : public services::SoundSource {
 public:
  void prepare(int) noexcept override {}
  void render(float* out, std::int64_t frames) noexcept override {
    if (out != nullptr) {
      wrote_samples.store(true);
      for (std::int64_t i = 0; i < frames; ++i) out[i] = 0.25f;
    }
    if (frames != expected_chunk) odd_chunks.fetch_add(1);
    pulled.fetch_add(frames, std::memory_order_release);
  }
  std::int64_t frames_to_next_change() const noexcept override { return -1; }
  std::int64_t expected_chunk = 0;
  std::atomic<std::int64_t> pulled{0};
  std::atomic<int> odd_chunks{0};
  std::atomic<bool> wrote_samples{false};
};

class NoSoundDevice : public testing::Test {
 protected:
  // No driver of that name: the device cannot open, here and on a machine with a sound card alike.
  void SetUp() override { setenv("SDL_AUDIODRIVER", "no-such-driver", 1); }
  void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
};

TEST_F(NoSoundDevice, TheSourceIsPulledSilentlyInRealTimeInWholeChunks) {
  SdlPlatform platform("tonecanvas", 0);
  CountingSource source;
  source.expected_chunk = sdl2_platform::SoundOutput::kWantedFrames;
  testing::internal::CaptureStderr();
  const std::int64_t start = monotonic_now_ns();
  const services::SoundFormat format = platform.start_sound(source);
  EXPECT_EQ(format.sample_rate, 48000);
  EXPECT_EQ(format.frames_per_pull, sdl2_platform::SoundOutput::kWantedFrames);

  // Each pull wakes the waiting program: this wait has no deadline.
  constexpr std::int64_t kFrames = 48000 / 5;
  platform.wait([&] { return source.pulled.load(std::memory_order_acquire) >= kFrames; }, INT64_MAX);
  const std::int64_t elapsed = monotonic_now_ns() - start;
  const std::int64_t pulled = source.pulled.load();
  platform.stop_sound();
  // Never ahead of real time by more than the chunk a device pulls in advance.
  EXPECT_GE(elapsed * 48000 / 1000000000 + format.frames_per_pull, pulled);
  EXPECT_EQ(source.odd_chunks.load(), 0);
  EXPECT_FALSE(source.wrote_samples.load());

  // Stopped means stopped: after three more chunks' time nothing more was pulled.
  const std::int64_t after_stop = source.pulled.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(35));
  EXPECT_EQ(source.pulled.load(), after_stop);

  // Started again, it says nothing more about the missing device.
  CountingSource again;
  again.expected_chunk = format.frames_per_pull;
  platform.start_sound(again);
  platform.wait([&] { return again.pulled.load(std::memory_order_acquire) > 0; }, INT64_MAX);
  platform.stop_sound();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tonecanvas: no sound device; running silently\n");
}

TEST_F(NoSoundDevice, TheTimerRestsOnSettledSilenceAndCatchesUpWhenSoundIsWanted) {
  SdlPlatform platform("tonecanvas", 0);
  services::TonePlayer player;  // settled from the start
  testing::internal::CaptureStderr();
  const std::int64_t start = monotonic_now_ns();
  const services::SoundFormat format = platform.start_sound(player);
  const std::int64_t started = monotonic_now_ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  const std::int64_t resting = player.frames_rendered();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(player.frames_rendered(), resting);
  EXPECT_LE(resting, format.frames_per_pull);

  // Caught up as if it had pulled all along: every chunk due by now.
  const std::int64_t before = monotonic_now_ns();
  platform.sound_wanted();
  const std::int64_t after = monotonic_now_ns();
  EXPECT_GE(player.frames_rendered(), (before - started) * format.sample_rate / 1000000000);
  EXPECT_LE(player.frames_rendered(),
            (after - start) * format.sample_rate / 1000000000 + format.frames_per_pull);

  // And pulling again: a queued tone is taken, and the waiting program hears of it.
  player.queue().append({1193, 4, 0});
  platform.wait([&] { return player.status().taken == 1; }, monotonic_now_ns() + 2000 * kMs);
  EXPECT_EQ(player.status().taken, 1u);
  platform.stop_sound();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tonecanvas: no sound device; running silently\n");
}

// A note of `frames`, then nothing left to play.
class NoteSource final : public services::SoundSource {
 public:
  explicit NoteSource(std::int64_t frames) : left_(frames) {}
  void prepare(int) noexcept override {}
  void render(float*, std::int64_t frames) noexcept override {
    left_ = std::max<std::int64_t>(0, left_ - frames);
  }
  std::int64_t frames_to_next_change() const noexcept override { return left_ > 0 ? left_ : -1; }

 private:
  std::int64_t left_;
};

// With the clock set, a wait that only a key can end moves it by the sound played meanwhile (here a note of
// 100 ms, pulled in whole chunks), not by the time the user takes; the seed read after that
// key is then the renderer's. After the first key the clock runs in real time.
TEST_F(NoSoundDevice, ASetClockCountsTheSoundNotTheUsersTimeUntilTheFirstKey) {
  SdlPlatform platform("test", 0);
  const std::int64_t start = services::tick_start_ns(786520);
  platform.start_clock_at(start);
  testing::internal::CaptureStderr();
  NoteSource note(4800);
  platform.start_sound(note);

  std::atomic<bool> key{false};
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    key.store(true, std::memory_order_release);
    platform.key_typed({' ', services::scan_code::kSpace});
  });
  platform.wait([&] { return key.load(std::memory_order_acquire); }, services::kNoDeadline);
  typist.join();
  const std::int64_t counted = platform.ns_since_midnight() - start;
  constexpr std::int64_t kChunkNs = sdl2_platform::SoundOutput::kWantedFrames * 1000000000LL / 48000;
  EXPECT_GE(counted, 100 * kMs - kChunkNs);  // the note's chunks, less at most one pulled before the wait
  EXPECT_LE(counted, 100 * kMs + kChunkNs);  // and nothing of the silence after it

  const std::int64_t before = platform.ns_since_midnight();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GE(platform.ns_since_midnight() - before, 100 * kMs);
  platform.stop_sound();
  testing::internal::GetCapturedStderr();
}

// SDL's disk driver stands in for a sound card: it runs the same audio callback and writes what it gets.
class DiskSoundDevice : public testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::TempDir() + "sdl_platform_test_sound.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);  // as fast as it can: this is no clock
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    std::remove(path_.c_str());
  }
  std::string path_;
};

TEST_F(DiskSoundDevice, TheCallbackFillsTheDeviceAsMonoFloatAndWakesTheProgram) {
  SdlPlatform platform("tonecanvas", 0);
  CountingSource source;
  source.expected_chunk = sdl2_platform::SoundOutput::kWantedFrames;
  testing::internal::CaptureStderr();
  const services::SoundFormat format = platform.start_sound(source);
  EXPECT_EQ(format.sample_rate, 48000);
  EXPECT_EQ(format.frames_per_pull, sdl2_platform::SoundOutput::kWantedFrames);
  platform.wait([&] { return source.pulled.load(std::memory_order_acquire) >= 48000; }, INT64_MAX);
  platform.stop_sound();
  const std::int64_t pulled = source.pulled.load();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("no sound device"), std::string::npos);
  EXPECT_TRUE(source.wrote_samples.load());
  EXPECT_EQ(source.odd_chunks.load(), 0);

  // Every sample the source made reached the device as it was made; the device adds only silence (while
  // it was still paused after opening).
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<float> samples;
  float sample = 0;
  while (std::fread(&sample, sizeof sample, 1, file) == 1) samples.push_back(sample);
  std::fclose(file);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.25f), pulled);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.0f),
            static_cast<std::ptrdiff_t>(samples.size()) - pulled);
}

// A device that has played out settled silence is closed while the program waits, even in a wait that
// only a key can end; when sound is wanted again the source is caught up to the present and a device pulls
// it again, and a queued tone plays.
TEST_F(DiskSoundDevice, ADeviceRestsOnSettledSilenceAndStartsAgainWhenSoundIsWanted) {
  SdlPlatform platform("tonecanvas", 0);
  services::TonePlayer player;
  testing::internal::CaptureStderr();
  const services::SoundFormat format = platform.start_sound(player);
  player.queue().append({1193, 4, 0});  // a short tone, then silence that settles
  platform.wait_for_input([] { return false; }, monotonic_now_ns() + 300 * kMs);
  const std::int64_t resting = player.frames_rendered();
  EXPECT_GT(resting, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(player.frames_rendered(), resting);  // closed: nothing pulls it

  // As if a device had pulled it all along since its last pull: at least 30 ms more.
  platform.sound_wanted();
  EXPECT_GE(player.frames_rendered(), resting + 30 * format.sample_rate / 1000);
  player.queue().append({1193, 4, 0});
  platform.wait([&] { return player.status().taken == 2; }, monotonic_now_ns() + 2000 * kMs);
  EXPECT_EQ(player.status().taken, 2u);
  platform.stop_sound();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("no sound device"), std::string::npos);
}

// Each case runs in a process of its own: the quit signals stay blocked there after the watch.
class QuitWatchDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(QuitWatchDeathTest, AProgramThatDoesNotEndWithinTheGracePeriodIsStopped) {
  EXPECT_EXIT(
      {
        QuitWatch watch("tonecanvas", 50 * kMs);
        watch.quit_requested();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::exit(0);
      },
      testing::ExitedWithCode(1), "tonecanvas: did not end within 0.05 s of the request to quit; stopped");
  // Ended in time: nothing is stopped, however long the rest takes.
  EXPECT_EXIT(
      {
        QuitWatch watch("tonecanvas", 50 * kMs);
        watch.quit_requested();
        watch.program_finished();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// The first signal is one request, delivered even when it came before anyone listened; any later one,
// SIGHUP included, changes nothing and never ends the process by itself.
TEST_F(QuitWatchDeathTest, QuitSignalsAreOneRequestUntilTheEnd) {
  EXPECT_EXIT(
      {
        std::atomic<int> requests{0};
        {
          QuitWatch watch("linecanvas", 10000 * kMs);
          kill(getpid(), SIGINT);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          watch.set_target([&] { requests.fetch_add(1); });
          for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
            kill(getpid(), signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          watch.clear_target();
        }
        kill(getpid(), SIGTERM);  // after the watch: still only dropped
        std::exit(10 + requests.load());
      },
      testing::ExitedWithCode(11), "");
}

TEST_F(QuitWatchDeathTest, ASignalIgnoredAtTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);  // as nohup leaves it
        std::atomic<int> requests{0};
        {
          QuitWatch watch("tonecanvas", 10000 * kMs);
          watch.set_target([&] { requests.fetch_add(1); });
          kill(getpid(), SIGHUP);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          watch.clear_target();
        }
        std::exit(10 + requests.load());
      },
      testing::ExitedWithCode(10), "");
}

}  // namespace
