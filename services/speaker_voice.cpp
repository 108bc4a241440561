// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/speaker_voice.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace services {

namespace {

// Raw biquad terms; SpeakerModel divides every term by a0 and keeps only the other five.
struct Coefficients {
  double b0, b1, b2, a0, a1, a2;
};

// Second-order sections after the usual bilinear-transform recipes, with the corner pre-warped.
Coefficients high_pass(double frequency, double q, int rate) {
  // w is the corner in radians per sample: 1000 Hz at a 48000 Hz rate gives w of about 0.131.
  const double w = 2 * std::numbers::pi * frequency / rate;
  const double c = std::cos(w);
  const double alpha = std::sin(w) / (2 * q);
  return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
}

Coefficients low_pass(double frequency, double q, int rate) {
  const double w = 2 * std::numbers::pi * frequency / rate;
  const double c = std::cos(w);
  const double alpha = std::sin(w) / (2 * q);
  return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
}

Coefficients peak(double frequency, double q, double gain_db, int rate) {
  const double w = 2 * std::numbers::pi * frequency / rate;
  const double c = std::cos(w);
  const double alpha = std::sin(w) / (2 * q);
  // a is the square root of the linear gain: +6 dB gives about 1.41. The band is boosted by
  // alpha*a in the numerator against alpha/a in the denominator, and 0 dB leaves it flat.
  const double a = std::pow(10.0, gain_db / 40);
  return {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
}

// First order, written as a second-order section with its last terms zero.
Coefficients high_pass_first_order(double frequency, int rate) {
  const double k = std::tan(std::numbers::pi * frequency / rate);
  // k is the pre-warped tangent. The numerator 1 - 1 is zero at DC, so this section blocks steady
  // offsets.
  return {1, -1, 0, 1 + k, k - 1, 0};
}

}  // namespace

std::optional<Voice> voice_named(std::string_view name) {
  if (name == "clean") return Voice::clean;
  if (name == "speaker") return Voice::speaker;
  return std::nullopt;
}

const char* voice_name(Voice voice) {
  return voice == Voice::speaker ? "speaker" : "clean";
}

SpeakerModel::SpeakerModel(int sample_rate) : rate_(sample_rate) {
  const Coefficients designed[kSections] = {
      high_pass(kResonanceHz, kResonanceQ, rate_),
      high_pass_first_order(kOpenBackHz, rate_),
      peak(kBreakUpHz, kBreakUpQ, kBreakUpGainDb, rate_),
      low_pass(kTopHz, kTopQ, rate_),
  };
  for (int i = 0; i < kSections; ++i) {
    const Coefficients& c = designed[i];
    Section& s = sections_[static_cast<std::size_t>(i)];
    s.b0 = c.b0 / c.a0;
    s.b1 = c.b1 / c.a0;
    s.b2 = c.b2 / c.a0;
    s.a1 = c.a1 / c.a0;
    s.a2 = c.a2 / c.a0;
  }
  // The gain is folded into the first section's numerator only, which scales the whole chain once.
  sections_[0].b0 *= kGain;
  sections_[0].b1 *= kGain;
  sections_[0].b2 *= kGain;
}

void SpeakerModel::reset() noexcept {
  for (Section& s : sections_) s.z1 = s.z2 = 0;
}

void SpeakerModel::process(float* samples, std::int64_t count) noexcept {
  for (std::int64_t i = 0; i < count; ++i) {
    double x = samples[i];
    for (Section& s : sections_) {
      // Transposed direct form II: z1 and z2 keep each section's state across samples and across
      // calls, so successive blocks filter as one signal.
      const double y = s.b0 * x + s.z1;
      s.z1 = s.b1 * x - s.a1 * y + s.z2;
      s.z2 = s.b2 * x - s.a2 * y;
      x = y;
    }
    samples[i] = static_cast<float>(x);
  }
  // Long silence leaves values too small to matter; flushing them keeps denormals out of the loop.
  for (Section& s : sections_) {
    // Both state terms are flushed on their own, once per block rather than per sample.
    if (std::abs(s.z1) < 1e-20) s.z1 = 0;
    if (std::abs(s.z2) < 1e-20) s.z2 = 0;
  }
}

double SpeakerModel::response_db(double frequency) const {
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * frequency / rate_);
  const std::complex<double> z2 = z1 * z1;
  std::complex<double> h = 1;
  // The product of every section's transfer function at e^(-jw). A zero magnitude gives minus
  // infinity in decibels.
  for (const Section& s : sections_) h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
  return 20 * std::log10(std::abs(h));
}

void VoicedSource::set(Voice voice, int volume_percent) noexcept {
  // A change of voice starts the speaker model from rest; keeping the same voice keeps its state.
  if (voice != voice_) speaker_.reset();
  voice_ = voice;
  volume_ = volume_percent;
}

void VoicedSource::prepare(int sample_rate) noexcept {
  speaker_ = SpeakerModel(sample_rate);
  inner_.prepare(sample_rate);
}

void VoicedSource::render(float* out, std::int64_t frames) noexcept {
  inner_.render(out, frames);
  // Nothing is heard when no samples are wanted; the speaker is left at rest for the next sound.
  if (out == nullptr) {
    speaker_.reset();
    return;
  }
  if (voice_ == Voice::speaker) speaker_.process(out, frames);
  // Volume is applied after the speaker model, and 100 skips the multiply; 50 gives a scale of
  // 0.5.
  if (volume_ != 100) {
    const float scale = static_cast<float>(volume_) / 100.0f;
    for (std::int64_t i = 0; i < frames; ++i) out[i] *= scale;
  }
}

}  // namespace services
