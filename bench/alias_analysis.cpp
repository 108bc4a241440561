// SPDX-License-Identifier: GPL-2.0-or-later
// How clean the tone player's square wave is: renders steady tones through the player itself, windows
// 65536 samples with a 4-term Blackman-Harris window, and measures every spectral component that is not
// the tone's own (its odd harmonics below half the sample rate, and DC) relative to the fundamental.
// Prints the strongest alias component and the total alias energy, in dB, for each tone.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "services/tone_player.h"

namespace {

using services::TonePlayer;

constexpr int kSamples = 65536;
constexpr int kLobeBins = 6;  // half-width kept around each wanted component (the window's main lobe is 4)

void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

struct Figures {
  double frequency;
  double strongest_alias_db;
  double total_alias_db;
  double peak;
};

std::vector<float> player_tone(std::uint16_t divisor, int rate) {
  TonePlayer player;
  player.prepare(rate);
  player.queue().append({divisor, 1u << 30, 0});
  // Let the start of the tone and the high pass settle, then take the block.
  std::vector<float> samples(rate);
  player.render(samples.data(), rate);
  samples.resize(kSamples);
  player.render(samples.data(), kSamples);
  return samples;
}

// The same tone sampled without band limiting, for comparison: it shows what the measure catches.
std::vector<float> naive_tone(std::uint16_t divisor, int rate) {
  std::vector<float> samples(kSamples);
  const double half_period = rate * static_cast<double>(divisor) / (2.0 * services::kToneClockHz);
  for (int i = 0; i < kSamples; ++i)
    samples[i] = static_cast<float>(TonePlayer::kLevel * (static_cast<long>(i / half_period) % 2 ? -1 : 1));
  return samples;
}

Figures analyse(const std::vector<float>& samples, std::uint16_t divisor, int rate) {
  std::vector<std::complex<double>> spectrum(kSamples);
  double peak = 0;
  for (int i = 0; i < kSamples; ++i) {
    const double a = 2 * std::numbers::pi * i / kSamples;
    const double window =
        0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
    spectrum[i] = samples[i] * window;
    peak = std::max(peak, std::fabs(double{samples[i]}));
  }
  fft(spectrum);

  const double f0 = static_cast<double>(services::kToneClockHz) / divisor;
  const double bin_hz = static_cast<double>(rate) / kSamples;
  std::vector<bool> wanted(kSamples / 2 + 1, false);
  auto keep = [&](double hz) {
    const long centre = std::lround(hz / bin_hz);
    for (long b = centre - kLobeBins; b <= centre + kLobeBins; ++b)
      if (b >= 0 && b <= kSamples / 2) wanted[b] = true;
  };
  keep(0);
  for (int k = 1; k * f0 < rate / 2.0; k += 2) keep(k * f0);

  double fundamental = 0, alias = 0, strongest = 0;
  const long f0_bin = std::lround(f0 / bin_hz);
  for (int b = 0; b <= kSamples / 2; ++b) {
    const double power = std::norm(spectrum[b]);
    if (std::labs(b - f0_bin) <= kLobeBins) fundamental += power;
    if (!wanted[b]) {
      alias += power;
      strongest = std::max(strongest, power);
    }
  }
  double fundamental_peak = 0;
  for (long b = f0_bin - kLobeBins; b <= f0_bin + kLobeBins; ++b)
    fundamental_peak = std::max(fundamental_peak, std::norm(spectrum[b]));
  return {f0, 10 * std::log10(strongest / fundamental_peak), 10 * std::log10(alias / fundamental), peak};
}

}  // namespace

int main() {
  std::printf("Tone player aliasing (65536-sample Blackman-Harris FFT, relative to the fundamental)\n");
  std::printf("%6s %7s %8s %11s %18s %16s %10s\n", "rate", "Hz", "divisor", "sounds at", "strongest alias",
              "alias energy", "peak dBFS");
  const int hz[] = {7259, 5000, 2000, 1200, 865, 440, 80, 37};
  for (int rate : {48000, 44100}) {
    for (int f : hz) {
      const auto divisor = static_cast<std::uint16_t>(services::kToneClockHz / f);
      const Figures r = analyse(player_tone(divisor, rate), divisor, rate);
      std::printf("%6d %7d %8u %11.2f %15.1f dB %13.1f dB %10.1f\n", rate, f, divisor, r.frequency,
                  r.strongest_alias_db, r.total_alias_db, 20 * std::log10(r.peak));
    }
  }
  const Figures naive = analyse(naive_tone(164, 48000), 164, 48000);
  std::printf(
      "For comparison, a naive square at 7259 Hz, 48000: strongest alias %.1f dB, alias energy %.1f dB\n",
      naive.strongest_alias_db, naive.total_alias_db);
  return 0;
}
