// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "services/clock_random.h"
#include "services/machine.h"
#include "test_support/virtual_machine.h"

using namespace services;

namespace {

constexpr int kRate = virtual_platform::VirtualPlatform::kSampleRate;

// The virtual time at which the player reaches boundary `unit` of a sound started at time 0: the first
// frame at or after the boundary has just been pulled.
std::int64_t unit_time_ns(std::int64_t unit) {
  const std::int64_t frame = unit_boundary(unit, kRate).first_sample();
  return (frame * 1000000000LL + kRate - 1) / kRate;
}

class SoundTest : public ::testing::Test {
 protected:
  SoundTest() { vm.machine.sound.tone_log = &log; }
  std::int64_t now() const { return vm.platform.now_ns(); }
  std::vector<ToneRecord> log;
  test_support::VirtualMachine vm;
};

TEST(ToneUnitClock, BoundariesAreExactSampleTimes) {
  // A unit is 4915200 / 59659 samples at 48 kHz.
  EXPECT_EQ(unit_boundary(1, 48000).sample, 82);
  EXPECT_EQ(unit_boundary(1, 48000).remainder, 48000LL * 2048 - 82 * 1193180);
  EXPECT_EQ(unit_boundary(1, 48000).first_sample(), 83);
  EXPECT_EQ(unit_boundary(59659, 48000).sample, 4915200);
  EXPECT_EQ(unit_boundary(59659, 48000).remainder, 0);
  EXPECT_EQ(unit_boundary(59659, 48000).first_sample(), 4915200);
  EXPECT_EQ(unit_boundary(0, 44100).first_sample(), 0);
  // A week of units does not overflow or drift: 32 units are exactly one tick of 65536 / 1193180 s.
  const std::int64_t week_ticks = 7LL * 1573040;
  const UnitBoundary week = unit_boundary(week_ticks * 32, 44100);
  const services::Int128 exact = static_cast<services::Int128>(week_ticks) * 65536 * 44100;
  EXPECT_EQ(week.sample, static_cast<std::int64_t>(exact / 1193180));
  EXPECT_EQ(week.remainder, static_cast<std::int64_t>(exact % 1193180));
  EXPECT_EQ(units_in_frames(1024, 48000), 13);  // 12.43 units
  EXPECT_EQ(units_in_frames(0, 48000), 0);
  EXPECT_EQ(units_in_frames(4915200, 48000), 59659);
}

// Stepped from boundary to boundary (no buffer), the player takes the same entries at the same units and
// shows the same state after every pull as one that makes every sample, at any pull size and rate; a player
// that switches between the two keeps the same pace and makes a wave within [-1, 1].
TEST(TonePlayer, SteppedWithoutSamplesKeepsTheQueueAndTimingOfSynthesis) {
  const ToneEntry entries[] = {{1004, 42, 6}, {36, 1, 0},      {65535, 3, 0},
                               {1, 5, 2},     {2711, 255, 36}, {150, 0, 0}};
  for (const int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    TonePlayer made, stepped, mixed;
    TonePlayer* players[] = {&made, &stepped, &mixed};
    for (TonePlayer* p : players) p->prepare(rate);
    std::minstd_rand random(static_cast<unsigned>(rate));
    std::vector<float> buffer(400);
    std::size_t next_entry = 0;
    for (int pull = 0; pull < 1500; ++pull) {
      // Two entries now and then: the queue runs dry in between, and fills while a tone sounds.
      if (pull % 60 == 0)
        for (int i = 0; i < 2; ++i, ++next_entry)
          for (TonePlayer* p : players) p->queue().append(entries[next_entry % std::size(entries)]);
      const std::int64_t frames = std::uniform_int_distribution<std::int64_t>(1, 300)(random);
      made.render(buffer.data(), frames);
      stepped.render(nullptr, frames);
      const bool make = pull % 5 < 2;
      mixed.render(make ? buffer.data() : nullptr, frames);
      if (make) {
        for (std::int64_t i = 0; i < frames; ++i) ASSERT_LE(std::fabs(buffer[i]), 1.0f) << pull;
      }
      for (const TonePlayer* p : {&stepped, &mixed}) {
        ASSERT_EQ(p->status().taken, made.status().taken) << pull;
        ASSERT_EQ(p->status().units_left, made.status().units_left) << pull;
        ASSERT_EQ(p->status().phase, made.status().phase) << pull;
        ASSERT_EQ(p->frames_rendered(), made.frames_rendered()) << pull;
        ASSERT_EQ(p->frames_to_next_change(), made.frames_to_next_change()) << pull;
      }
    }
    ASSERT_GT(made.status().taken, 20u);
    for (std::uint64_t i = 0; i < next_entry; ++i)
      for (const TonePlayer* p : {&stepped, &mixed})
        EXPECT_EQ(p->queue().slot(i).start_unit, made.queue().slot(i).start_unit) << i;
  }
}

// A presenter asks, from another thread, where each entry started: the first sample of the boundary that
// took it, for as long as the ring of entries keeps it.
TEST(TonePlayer, TellsWhereEachEntryStartedWhileItsSlotLasts) {
  TonePlayer player;
  player.prepare(48000);
  EXPECT_EQ(player.start_frame(0), -1);  // not taken yet
  player.queue().append({1193, 10, 0});
  player.queue().append({1193, 3, 2});
  player.queue().append({1193, 10, 0});
  player.render(nullptr, 48000 / 10);
  EXPECT_EQ(player.start_frame(0), 0);
  EXPECT_EQ(player.start_frame(1), unit_boundary(10, 48000).first_sample());
  EXPECT_EQ(player.start_frame(2), unit_boundary(15, 48000).first_sample());
  EXPECT_EQ(player.start_frame(3), -1);
  for (std::uint64_t i = 3; i < 3 + ToneQueue::kCapacity; ++i) {
    player.queue().append({1193, 1, 0});
    player.render(nullptr, 100);
  }
  EXPECT_EQ(player.start_frame(2), -1);                                       // its slot has been taken over
  EXPECT_EQ(player.start_frame(3), unit_boundary(59, 48000).first_sample());  // the boundary after 0.1 s
}

TEST_F(SoundTest, TonesBecomeEntriesOfWholeUnits) {
  struct Case {
    int frequency;
    double duration;
    std::uint16_t divisor;
    std::uint32_t units;
  };
  const Case cases[] = {
      {865, 0.3f, 1379, 10},      // 9.6 units
      {865, 0.1f, 1379, 3},       // 3.2 units
      {37, 1, 32248, 32},         // the lowest tone
      {32767, 0.01, 36, 1},       // 0.32 units: never less than one
      {1000, 0.015625, 1193, 1},  // 0.5 units: half to even gives 0, so 1
      {1000, 0.046875, 1193, 2},  // 1.5 units
      {1000, 0.078125, 1193, 2},  // 2.5 units
      {7259, 0.3f, 164, 10},      // the highest tone the programs sound
  };
  for (const Case& c : cases) play_tone(c.frequency, c.duration);
  ASSERT_EQ(log.size(), std::size(cases));
  for (std::size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].entry.divisor, cases[i].divisor);
    EXPECT_EQ(log[i].entry.sound_units, cases[i].units);
    EXPECT_EQ(log[i].entry.silence_units, 0);
  }
}

TEST_F(SoundTest, ToneQueuePacesOneToneAtATimeBackToBack) {
  std::vector<std::int64_t> returned;
  for (int i = 0; i < 8; ++i) {
    play_tone(865, 0.3f);
    returned.push_back(now());
  }
  // Two go in at once; from then on each call returns when the tone sounding has one unit left and one
  // earlier tone waits: one step per 10 units.
  EXPECT_EQ(returned[0], 0);
  EXPECT_EQ(returned[1], 0);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(returned[i], unit_time_ns(10 * (i - 2) + 9)) << i;
  finish_sound();
  // Back to back, no gap: tone i starts at unit 10 i.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(log[i].start_unit, 10 * i) << i;
  // The lag from a rectangle (drawn when the previous play_tone returns) to its tone: two tones and a unit.
  for (int i = 3; i < 8; ++i) EXPECT_EQ(log[i].start_unit - (10 * (i - 3) + 9), 21) << i;
}

TEST_F(SoundTest, DifferentLengthsFollowEachOtherWithoutGaps) {
  play_tone(440, 0.1f);   // 3 units
  play_tone(880, 1);      // 32 units
  play_tone(220, 0.3f);   // 10 units
  play_tone(1000, 0.01);  // 1 unit
  play_tone(500, 0.1f);
  finish_sound();
  const std::int64_t expected[] = {0, 3, 35, 45, 46};
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(log[i].start_unit, expected[i]) << i;
  EXPECT_EQ(now(), unit_time_ns(49));  // idle at the end of the last tone
}

TEST_F(SoundTest, MusicStringsOfTheProgramsAndTheReturnPoint) {
  play_music("o4l24d");
  EXPECT_EQ(now(), unit_time_ns(32));  // 10 units of the note's 42 left
  play_music("o4l24c");
  // The second note waits for room (the first nearly over), starts after the first one's silence, and the
  // call returns with 10 of its units left.
  EXPECT_EQ(now(), unit_time_ns(48 + 32));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].entry.divisor, 1004);
  EXPECT_EQ(log[1].entry.divisor, 1129);
  for (const ToneRecord& r : log) {
    EXPECT_EQ(r.entry.sound_units, 42u);
    EXPECT_EQ(r.entry.silence_units, 6u);
  }
  EXPECT_EQ(log[0].start_unit, 0);
  EXPECT_EQ(log[1].start_unit, 48);
  EXPECT_EQ(vm.machine.sound.music.octave, 4);
  EXPECT_EQ(vm.machine.sound.music.default_length, 24);
  finish_sound();
  EXPECT_EQ(now(), unit_time_ns(96));  // the last note's silence plays out too
}

TEST_F(SoundTest, MusicNotesFollowTheDivisorTableAndLengths) {
  struct Case {
    const char* music;
    std::vector<ToneEntry> entries;
  };
  // A whole note is 1165 units; a quarter 291 (36 silent), an eighth 145 (18 silent).
  const Case cases[] = {
      {"o0c", {{18078, 255, 36}}},
      {"O2 A", {{2711, 255, 36}}},  // 440 Hz
      {"o6b", {{150, 255, 36}}},
      {"o3c#d-e-d+", {{2127, 255, 36}, {2127, 255, 36}, {1903, 255, 36}, {1903, 255, 36}}},
      {"o1 l8 g a4 b64", {{6026, 127, 18}, {5423, 255, 36}, {4821, 16, 2}}},
      {" o 4 \t l 2 4\nd ", {{1004, 42, 6}}},  // blanks anywhere
      {"O4L64C1", {{1129, 1020, 145}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.music);
    log.clear();
    vm.machine.sound.music = {};
    play_music(c.music);
    ASSERT_EQ(log.size(), c.entries.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].entry.divisor, c.entries[i].divisor) << i;
      EXPECT_EQ(log[i].entry.sound_units, c.entries[i].sound_units) << i;
      EXPECT_EQ(log[i].entry.silence_units, c.entries[i].silence_units) << i;
    }
  }
}

TEST_F(SoundTest, BadArgumentsAreIllegalFunctionCalls) {
  auto expect_error_5 = [](auto call, const std::string& what) {
    try {
      call();
      ADD_FAILURE() << what << " was accepted";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number(), 5) << what;
    }
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<int, double> tones[] = {{36, 0.3},         {-5, 0.3},  {32768, 0.3}, {440, -0.001},
                                          {440, 67108864.5}, {440, nan}, {36, 0.0001}};
  for (auto [f, d] : tones)
    expect_error_5([=] { play_tone(f, d); }, std::to_string(f) + " Hz for " + std::to_string(d));
  const char* music[] = {"o7",
                         "o",
                         "l0",
                         "l65",
                         "l",
                         "c0",
                         "c65",
                         "c-",
                         "f-",
                         "e#",
                         "b+",
                         "h",
                         "x",
                         "t120",
                         "p4",
                         "n10",
                         "<",
                         ">",
                         "c.",
                         "mn",
                         "o4c;",
                         "o-1",
                         "l 99999999999999999",
                         "\r",
                         "c#+",
                         "o4l24d$"};
  for (const char* m : music) expect_error_5([=] { play_music(m); }, m);
  // A bad string plays nothing and leaves the settings as they were.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(vm.machine.sound.music.octave, 4);
  EXPECT_EQ(vm.machine.sound.music.default_length, 4);
}

TEST_F(SoundTest, FinishSoundDrainsTheQueueAndStopsTheDevice) {
  finish_sound();  // nothing played yet: returns at once
  EXPECT_EQ(now(), 0);
  for (int i = 0; i < 3; ++i) play_tone(700 + i, 0.3f);
  EXPECT_TRUE(vm.platform.sound_started());
  finish_sound();
  EXPECT_EQ(now(), unit_time_ns(30));
  EXPECT_FALSE(vm.platform.sound_started());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log[i].start_unit, 10 * i);
  // The next tone starts the player again, from unit 0 of its new start.
  const std::int64_t restart = now();
  play_tone(700, 0.1f);
  finish_sound();
  EXPECT_EQ(log.back().start_unit, 0);
  EXPECT_EQ(now() - restart, unit_time_ns(3));
}

// A whole note's silence (145 units, longer than finish_sound's margin) still lies ahead when a tone is
// queued behind the note's sound: finish_sound waits for the silence and the tone, and drops neither.
TEST_F(SoundTest, FinishSoundPlaysATonePastALongNoteSilence) {
  play_music("o4l1g");     // 1020 units of sound, 145 of silence
  play_tone(1375, 1e-14);  // one unit
  finish_sound();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].start_unit, 1165);
  EXPECT_EQ(now(), unit_time_ns(1166));
}

TEST(SoundAtTheClock, ZeroDurationSilencesAtTheNextTickAndDropsTheQueue) {
  // Start 12345 ns into tick 1000.
  test_support::VirtualMachine late(tick_start_ns(1000) + 12345);
  std::vector<ToneRecord> late_log;
  late.machine.sound.tone_log = &late_log;
  play_tone(500, 1);  // 32 units each
  play_tone(600, 1);
  play_tone(700, 0);
  EXPECT_EQ(late.platform.now_ns(), tick_start_ns(1001) - tick_start_ns(1000) - 12345);
  EXPECT_FALSE(late.platform.sound_started());
  EXPECT_EQ(late_log[0].start_unit, 0);
  EXPECT_EQ(late_log[1].start_unit, -1);  // dropped before it could start
  play_tone(800, 0.1f);
  finish_sound();
  EXPECT_EQ(late_log[2].entry.divisor, 1491);
  EXPECT_EQ(late_log[2].start_unit, 0);
}

TEST_F(SoundTest, ThePlayerMakesTheSquareWaveAndSilenceAtTheirTimes) {
  std::vector<float> samples;
  vm.platform.on_samples = [&](const float* s, std::int64_t n) { samples.insert(samples.end(), s, s + n); };
  play_music("o4l24d");
  finish_sound();
  // 1188.43 Hz for 42 units, then silence: count sign changes in the sound, look for quiet in the silence.
  const std::int64_t lag = TonePlayer::kBlepTaps / 2;
  const std::int64_t sound_end = unit_boundary(42, kRate).first_sample() + lag;
  const std::int64_t silence_end = unit_boundary(48, kRate).first_sample();
  ASSERT_GE(static_cast<std::int64_t>(samples.size()), silence_end);
  int crossings = 0;
  float peak = 0;
  for (std::int64_t i = lag + 1; i < sound_end; ++i) {
    crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    peak = std::max(peak, std::fabs(samples[i]));
  }
  const double seconds = 42 * 2048.0 / 1193180;
  EXPECT_NEAR(crossings, 2 * seconds * 1193182.0 / 1004, 2);
  EXPECT_GT(peak, 0.2f);  // about -12 dBFS
  EXPECT_LT(peak, 0.3f);
  // After the last edge has rung out, the silence is only the high pass settling: no oscillation.
  for (std::int64_t i = sound_end + TonePlayer::kBlepTaps; i + 1 < silence_end; ++i)
    EXPECT_LE(std::fabs(samples[i + 1]), std::fabs(samples[i]) + 1e-6f) << i;
}

TEST_F(SoundTest, ALongSilenceSettlesToExactZero) {
  // The high pass decays towards zero; it must get there rather than linger in slow subnormal numbers.
  std::vector<float> samples;
  vm.platform.on_samples = [&](const float* s, std::int64_t n) { samples.insert(samples.end(), s, s + n); };
  play_music("o4l24d");
  vm.platform.advance_to(now() + 5000000000LL);
  ASSERT_GE(samples.size(), 4u * kRate);
  for (std::size_t i = samples.size() - kRate; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0.0f) << i;
  EXPECT_TRUE(vm.machine.sound.player.at_rest());
}

// Settled silence passes in one step however long it is pulled for; the unit boundaries it passes still
// count, so a tone queued afterwards starts at the first boundary after the time it was queued, also when
// that time falls exactly on a boundary's first sample.
TEST(TonePlayerAtRest, AToneQueuedAfterSettledSilenceStartsAtTheNextBoundary) {
  for (const std::int64_t silence :
       {std::int64_t{1}, unit_boundary(1000, kRate).first_sample(),
        unit_boundary(1000, kRate).first_sample() + 1, std::int64_t{kRate} * 3600 * 24 + 7}) {
    for (const std::int64_t pull : {std::int64_t{97}, std::int64_t{512}, silence}) {
      if (pull < silence && silence > kRate * 60) continue;  // a day in small pulls only takes long
      TonePlayer player;
      player.prepare(kRate);
      std::vector<float> out(512);
      std::int64_t not_zero = 0;
      for (std::int64_t done = 0; done < silence;) {
        const std::int64_t n = std::min(pull, silence - done);
        const bool made = n <= static_cast<std::int64_t>(out.size());
        std::fill(out.begin(), out.end(), 1.0f);
        player.render(made ? out.data() : nullptr, n);
        if (made) not_zero += n - std::count(out.begin(), out.begin() + n, 0.0f);
        done += n;
      }
      ASSERT_TRUE(player.settled());
      EXPECT_EQ(not_zero, 0);
      player.queue().append({1193, 4, 0});
      player.render(nullptr, 200);
      std::int64_t expected = std::max<std::int64_t>(0, silence / 83 - 2);  // units are 82.4 samples
      while (unit_boundary(expected, kRate).first_sample() <= silence) ++expected;
      EXPECT_EQ(player.queue().slot(0).start_unit, expected) << silence << " in pulls of " << pull;
      EXPECT_EQ(player.frames_rendered(), silence + 200);
    }
  }
}

// A device that stopped pulling: its clock moves only when the program waits, to the wait's deadline.
class StalledPlatform final : public Platform {
 public:
  void attach(PlatformEvents&) override {}
  void detach() override {}
  void show_screen(const Framebuffer&) override {}
  void hide_screen() override {}
  SoundFormat start_sound(SoundSource& source) override {
    source.prepare(48000);
    return {48000, 512};
  }
  void stop_sound() override { stopped = true; }
  std::int64_t monotonic_ns() override { return now; }
  std::int64_t ns_since_midnight() override { return now; }
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override {
    if (ready()) return;
    if (deadline_ns == kNoDeadline) throw std::logic_error("a wait without a deadline would never end");
    now = std::max(now, deadline_ns);
  }
  std::int64_t now = 0;
  bool stopped = false;
};

TEST(SoundOnADevice, FinishingGivesUpOnADeviceThatStoppedPullingOnceTheSoundWouldHaveEnded) {
  StalledPlatform platform;
  Machine machine(platform);
  MachineScope scope(machine);
  play_tone(440, 18.2);  // one second
  play_tone(880, 9.1);   // and half
  ASSERT_NO_THROW(finish_sound());
  EXPECT_TRUE(platform.stopped);
  EXPECT_GE(platform.now, 1500000000);
  EXPECT_LT(platform.now, 2000000000);
}

// A device on a thread of its own that pulls in blocks, as a real one does. In lockstep mode it pulls one
// block each time the program waits (a program that always keeps up); otherwise it pulls as fast as it can.
class ThreadedPlatform final : public Platform {
 public:
  static constexpr std::int64_t kPull = 256;  // 3.1 units at 48 kHz, 3.4 at 44.1 kHz
  explicit ThreadedPlatform(bool lockstep, int rate = 48000) : lockstep_(lockstep), rate_(rate) {}
  ~ThreadedPlatform() override { stop_sound(); }

  void attach(PlatformEvents&) override {}
  void detach() override {}
  void show_screen(const Framebuffer&) override {}
  void hide_screen() override {}
  SoundFormat start_sound(SoundSource& source) override {
    source.prepare(rate_);
    running_ = true;
    device_ = std::thread([this, &source] { pull(source); });
    return {rate_, kPull};
  }
  void stop_sound() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    changed_.notify_all();
    if (device_.joinable()) device_.join();
  }
  std::int64_t monotonic_ns() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return pulls_ * kPull * 1000000000LL / rate_;
  }
  std::int64_t ns_since_midnight() override { return monotonic_ns(); }
  void wait(const std::function<bool()>& ready, std::int64_t deadline_ns) override {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ready() && pulls_ * kPull * 1000000000LL / rate_ < deadline_ns) {
      const std::int64_t seen = pulls_;
      wanted_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return pulls_ != seen || !running_; });
      if (!running_) return;
    }
  }

 private:
  void pull(SoundSource& source) {
    std::vector<float> block(kPull);
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
      if (lockstep_) changed_.wait(lock, [&] { return wanted_ || !running_; });
      if (!running_) break;
      wanted_ = false;
      lock.unlock();
      source.render(block.data(), kPull);  // outside the lock, as a device's callback runs
      lock.lock();
      ++pulls_;
      changed_.notify_all();
      if (!lockstep_) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
      }
    }
  }

  bool lockstep_;
  int rate_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool wanted_ = false;
  std::int64_t pulls_ = 0;
  std::thread device_;
};

// Sweep-length tones through a device that pulls more than a tone at a time.
void play_many_short_tones(ThreadedPlatform& platform, std::vector<ToneRecord>& log) {
  Machine machine(platform);
  MachineScope scope(machine);
  machine.sound.tone_log = &log;
  for (int i = 0; i < 300; ++i) play_tone(100 + i, i % 3 == 0 ? 0.01 : 0.1f);  // 1 or 3 units
  finish_sound();
}

TEST(SoundOnADevice, PulledInBlocksTheQueueNeverRunsDry) {
  // At the rate asked for, and at the 44.1 kHz a device may grant instead (another pull size in units).
  for (const int rate : {48000, 44100}) {
    ThreadedPlatform platform(/*lockstep=*/true, rate);
    std::vector<ToneRecord> log;
    play_many_short_tones(platform, log);
    ASSERT_EQ(log.size(), 300u) << rate;
    for (std::size_t i = 1; i < log.size(); ++i)
      ASSERT_EQ(log[i].start_unit, log[i - 1].start_unit + log[i - 1].entry.sound_units) << rate << " " << i;
  }
}

TEST(SoundOnADevice, AFreeRunningDeviceTakesEveryToneOnceInOrder) {
  ThreadedPlatform platform(/*lockstep=*/false);
  std::vector<ToneRecord> log;
  play_many_short_tones(platform, log);
  ASSERT_EQ(log.size(), 300u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].entry.divisor, 1193182 / (100 + i));
    if (i > 0) {
      EXPECT_GE(log[i].start_unit, log[i - 1].start_unit + log[i - 1].entry.sound_units) << i;
    }
  }
}

}  // namespace
