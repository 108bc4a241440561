// SPDX-License-Identifier: GPL-2.0-or-later
// The voices the sound can be heard in. `clean` is the band-limited square wave as the tone player makes
// it. `speaker` passes it through a model of the small cone speaker an old PC case held, so it sounds
// thin, boxy and bright the way that speaker did. A voice works on the finished samples: the tone player,
// its pace and the tone queue never see it.
// Depends on the seam (SoundSource).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "services/platform.h"

namespace services {

enum class Voice : std::uint8_t { clean, speaker };

// "clean" or "speaker"; nothing for any other name.
std::optional<Voice> voice_named(std::string_view name);
const char* voice_name(Voice voice);

// A small-speaker model: a few second-order sections run in series at the device's rate.
class SpeakerModel {
 public:
  // The sections' corners, chosen to match 50-66 mm (2 to 2.6 inch) paper-cone speakers with the figures
  // their makers' data sheets typically give: a free-air resonance of 350-450 Hz with a total Q of 1.2-1.5
  // (a small, stiff, lightly damped cone), an open chassis that adds another 6 dB per octave of bass loss
  // below that (the rear wave cancels the front one), a cone break-up rise of 3-5 dB around 2.5-3 kHz, and a
  // response that falls off from about 5 kHz.
  static constexpr double kResonanceHz = 380;
  static constexpr double kResonanceQ = 1.3;
  static constexpr double kOpenBackHz = 200;
  static constexpr double kBreakUpHz = 2800;
  static constexpr double kBreakUpQ = 1.8;
  static constexpr double kBreakUpGainDb = 4;
  static constexpr double kTopHz = 5000;
  static constexpr double kTopQ = 0.8;
  // Overall gain, -2.5 dB: the mid band comes out a little below the clean voice, and no tone the programs
  // can make rings past half of full scale (the worst, edges exciting the resonance near 500 Hz, reach 0.48).
  static constexpr double kGain = 0.75;

  explicit SpeakerModel(int sample_rate = 48000);
  void process(float* samples, std::int64_t count) noexcept;
  // Back to rest, as if silence had played for a long time.
  void reset() noexcept;
  // The model's gain at `frequency` Hz, in dB, worked out from the sections (not measured).
  double response_db(double frequency) const;

 private:
  struct Section {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // normalised so that a0 = 1
    double z1 = 0, z2 = 0;                          // transposed direct form II state
  };
  static constexpr int kSections = 4;
  int rate_;
  std::array<Section, kSections> sections_{};
};

// A sound source heard in a voice and at a volume: pulls `inner` and passes what it makes through the voice
// and the volume. Clean at full volume leaves the samples untouched. The sound services pull the tone player
// through one of these (SoundState::voiced), so every backend and canvas-render hear the same samples.
class VoicedSource final : public SoundSource {
 public:
  VoicedSource(SoundSource& inner, Voice voice, int volume_percent)
      : inner_(inner), voice_(voice), volume_(volume_percent) {}

  // Another voice or volume from the next samples on (the page's controls). A voice taken up again starts
  // from rest. Before the sound starts, or on the thread that pulls it.
  void set(Voice voice, int volume_percent) noexcept;
  Voice voice() const noexcept { return voice_; }
  int volume() const noexcept { return volume_; }

  void prepare(int sample_rate) noexcept override;
  void render(float* out, std::int64_t frames) noexcept override;
  std::int64_t frames_to_next_change() const noexcept override { return inner_.frames_to_next_change(); }
  // The voice's own filters may still ring out what came before; nobody waits on that.
  bool settled() const noexcept override { return inner_.settled(); }
  std::int64_t start_frame(std::uint64_t sequence) const noexcept override {
    return inner_.start_frame(sequence);
  }

 private:
  SoundSource& inner_;
  Voice voice_;
  int volume_;  // 0..100
  SpeakerModel speaker_;
};

}  // namespace services
