// SPDX-License-Identifier: GPL-2.0-or-later
// One voicing for every front. The sound services pull the tone player through services::VoicedSource, the
// stage a live device (the window's, the page's) pulls; canvas-render's WAV at a volume other than full, in
// either voice, must hold the very samples that stage makes of the clean sound, pulled a device's pull at a
// time, and written as 16-bit WAV.
#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recipe/keys.h"
#include "render/render.h"
#include "services/speaker_voice.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kNoon = 786520;
constexpr const char* kKeys = "a@0,0@40";  // a sweep: the speaker rings most on its fast steps
constexpr int kSteps = 200;
constexpr int kVolume = 35;
constexpr std::int64_t kDevicePull = 1024;  // the page's pull; the desktop's device pulls about as much

// The clean sound of a run, played again as a source.
class Played final : public services::SoundSource {
 public:
  explicit Played(const std::vector<float>& samples) : samples_(samples) {}
  void prepare(int) noexcept override {}
  void render(float* out, std::int64_t frames) noexcept override {
    for (std::int64_t i = 0; i < frames; ++i, ++position_)
      out[i] = position_ < samples_.size() ? samples_[position_] : 0.0f;
  }
  std::int64_t frames_to_next_change() const noexcept override { return -1; }

 private:
  const std::vector<float>& samples_;
  std::size_t position_ = 0;
};

// The run's sound as the programs make it, before any voice or volume.
std::vector<float> clean_sound() {
  render::RunRequest request;
  request.ticks = kNoon;
  request.steps = kSteps;
  request.keys = recipes::parse_key_list(kKeys);
  std::vector<float> samples;
  request.on_samples = [&](const float* made, std::int64_t count) {
    samples.insert(samples.end(), made, made + count);
  };
  render::run(request);
  return samples;
}

// Samples written as 16-bit WAV by libsndfile, clipping at full scale.
void write_wav(const fs::path& path, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr) return;
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

std::vector<short> read_wav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return {};
  std::vector<short> samples(static_cast<std::size_t>(info.frames));
  sf_read_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

class Voicing : public ::testing::TestWithParam<services::Voice> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voicing_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(Voicing, CanvasRenderWavIsTheSharedStagesSamplesAtAVolumeBelowFull) {
  const services::Voice voice = GetParam();
  const std::vector<float> clean = clean_sound();
  ASSERT_GT(clean.size(), 48000u);

  // What a live device hears: the clean sound through the stage every front pulls, one pull at a time.
  Played played(clean);
  services::VoicedSource voiced(played, voice, kVolume);
  voiced.prepare(48000);
  std::vector<float> heard(clean.size());
  for (std::size_t at = 0; at < heard.size(); at += kDevicePull)
    voiced.render(heard.data() + at,
                  std::min<std::int64_t>(kDevicePull, static_cast<std::int64_t>(heard.size() - at)));
  write_wav(dir_ / "heard.wav", heard);

  const fs::path rendered = dir_ / "rendered.wav";
  const std::string command = std::string(CANVAS_RENDER) + " tonecanvas --ticks " + std::to_string(kNoon) +
                              " --steps " + std::to_string(kSteps) + " --keys " + kKeys + " --voice " +
                              services::voice_name(voice) + " --volume " + std::to_string(kVolume) +
                              " --wav " + rendered.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const std::vector<short> expected = read_wav(dir_ / "heard.wav");
  const std::vector<short> got = read_wav(rendered);
  ASSERT_EQ(got.size(), expected.size());
  const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == got.end()) << "first difference at sample " << (mismatch.first - got.begin());
  // Not silence, and quieter than full volume: the setting reached the samples.
  const auto loudest = [](const std::vector<short>& s) {
    int most = 0;
    for (const short v : s) most = std::max(most, std::abs(static_cast<int>(v)));
    return most;
  };
  EXPECT_GT(loudest(got), 1000);
  EXPECT_LT(loudest(got), 0x8000 * kVolume / 100);
}

INSTANTIATE_TEST_SUITE_P(BothVoices, Voicing,
                         ::testing::Values(services::Voice::clean, services::Voice::speaker),
                         [](const auto& param) { return std::string(services::voice_name(param.param)); });

}  // namespace
