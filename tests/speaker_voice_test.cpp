// SPDX-License-Identifier: GPL-2.0-or-later
// The voices: the small-speaker model's response and level, measured on the tone player's own square waves,
// and the clean voice at full volume left untouched.
#include "services/speaker_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "services/tone_player.h"

using namespace services;

namespace {

constexpr int kRate = 48000;

std::uint32_t units_lasting(double seconds) {
  return static_cast<std::uint32_t>(seconds * kToneClockHz / 2048.0) + 2;
}

// `seconds` of a steady square wave at `divisor` from the tone player, heard in `voice`.
std::vector<float> square_wave(std::uint16_t divisor, Voice voice, double seconds, int volume = 100) {
  TonePlayer player;
  VoicedSource source(player, voice, volume);
  source.prepare(kRate);
  player.queue().append({divisor, units_lasting(seconds), 0});
  std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
  source.render(samples.data(), static_cast<std::int64_t>(samples.size()));
  return samples;
}

// Level of the component at `frequency` in dBFS (a full-scale sine is 0), over the second half of the
// samples (the model's start has settled by then), through a Hann window so the harmonics do not leak in.
double level_dbfs(const std::vector<float>& samples, double frequency) {
  const std::size_t start = samples.size() / 2;
  const std::size_t n = samples.size() - start;
  double re = 0, im = 0, window_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate;
    re += w * samples[start + i] * std::cos(phase);
    im += w * samples[start + i] * std::sin(phase);
    window_sum += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / window_sum);
}

// The speaker against the clean voice, at the fundamental of the tone player's square wave. The targets
// are the shape of a 2 to 2.6 inch cone speaker's published response: the bass gone below the resonance,
// a little lift around 2.5-3 kHz, falling above 5 kHz; the model's overall gain comes on top. Tolerance: 1.5
// dB.
TEST(SpeakerVoice, ResponseAtTheFundamentalFollowsASmallSpeaker) {
  struct Case {
    double frequency;
    double target_db;
  };
  const Case cases[] = {{100, -30}, {300, -3}, {1000, 1}, {3000, 4}, {7000, -6.5}};
  for (const Case& c : cases) {
    const auto divisor = static_cast<std::uint16_t>(std::lround(kToneClockHz / c.frequency));
    const double played = static_cast<double>(kToneClockHz) / divisor;
    const double clean = level_dbfs(square_wave(divisor, Voice::clean, 1.0), played);
    const double speaker = level_dbfs(square_wave(divisor, Voice::speaker, 1.0), played);
    std::printf("%6.0f Hz: clean %6.1f dBFS, speaker %6.1f dBFS (%+5.1f dB)\n", c.frequency, clean, speaker,
                speaker - clean);
    EXPECT_NEAR(speaker - clean, c.target_db + 20 * std::log10(SpeakerModel::kGain), 1.5)
        << c.frequency << " Hz";
  }
}

// No tone the programs can make (37 Hz up), nor the start of one, comes near full scale: the resonances
// ring but the gain is kept modest. 2318 (515 Hz) is the worst divisor of a fine sweep.
TEST(SpeakerVoice, PeaksStayWellBelowFullScale) {
  float peak = 0;
  for (const std::uint16_t divisor : {32248, 11931, 3977, 2712, 2318, 1193, 426, 398, 240, 170, 119, 60}) {
    const std::vector<float> samples = square_wave(divisor, Voice::speaker, 0.25);
    for (const float s : samples) peak = std::max(peak, std::abs(s));
  }
  std::printf("speaker peak %.3f (%.1f dBFS)\n", peak, 20 * std::log10(peak));
  EXPECT_LT(peak, 0.5f);
  EXPECT_GT(peak, 0.05f);  // and it is still heard
}

TEST(VoicedSource, CleanAtFullVolumeIsUntouchedAndVolumeScalesLinearly) {
  TonePlayer reference;
  reference.prepare(kRate);
  reference.queue().append({1193, units_lasting(20000.0 / kRate), 0});
  std::vector<float> expected(20000);
  reference.render(expected.data(), static_cast<std::int64_t>(expected.size()));

  EXPECT_EQ(square_wave(1193, Voice::clean, 20000.0 / kRate), expected);
  for (const int volume : {0, 50}) {
    const std::vector<float> quieter = square_wave(1193, Voice::clean, 20000.0 / kRate, volume);
    for (std::size_t i = 0; i < expected.size(); i += 97)
      ASSERT_FLOAT_EQ(quieter[i], expected[i] * static_cast<float>(volume) / 100) << volume << "% at " << i;
  }
}

// The page's controls change the voice and volume while a tone plays: from the change on, the samples are
// the ones a source made with those settings gives, the speaker starting from rest.
TEST(VoicedSource, SettingsChangedMidToneActFromTheNextSamples) {
  constexpr std::int64_t kHalf = 4800;
  TonePlayer player;
  TonePlayer reference_player;
  VoicedSource changed(player, Voice::clean, 100);
  VoicedSource reference(reference_player, Voice::clean, 100);
  changed.prepare(kRate);
  reference.prepare(kRate);
  for (TonePlayer* p : {&player, &reference_player}) p->queue().append({1193, units_lasting(0.3), 0});
  std::vector<float> a(2 * kHalf);
  std::vector<float> b(2 * kHalf);
  changed.render(a.data(), kHalf);
  reference.render(b.data(), kHalf);
  ASSERT_EQ(a, b);

  changed.set(Voice::speaker, 40);
  changed.render(a.data() + kHalf, kHalf);
  reference_player.render(b.data() + kHalf, kHalf);
  SpeakerModel speaker(kRate);
  speaker.process(b.data() + kHalf, kHalf);
  for (std::int64_t i = kHalf; i < 2 * kHalf; ++i) b[static_cast<std::size_t>(i)] *= 0.4f;
  EXPECT_EQ(a, b);
}

TEST(Voice, Names) {
  EXPECT_EQ(voice_named("clean"), Voice::clean);
  EXPECT_EQ(voice_named("speaker"), Voice::speaker);
  EXPECT_EQ(voice_named("Speaker"), std::nullopt);
  EXPECT_STREQ(voice_name(Voice::speaker), "speaker");
}

}  // namespace
