// SPDX-License-Identifier: GPL-2.0-or-later
// canvas-render's sound writer: a WAV while the sound fits one, RF64 past that, the same samples either way,
// whether the target is a regular file or a FIFO that only takes the finished bytes in order.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "render/outputs.h"
#include "render/size_estimate.h"

namespace fs = std::filesystem;

namespace {

struct Sound {
  int major_format = 0;
  int subtype = 0;
  std::vector<short> samples;
};

Sound read_sound(const fs::path& path) {
  Sound sound;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr) return sound;
  sound.major_format = info.format & SF_FORMAT_TYPEMASK;
  sound.subtype = info.format & SF_FORMAT_SUBMASK;
  sound.samples.resize(static_cast<std::size_t>(info.frames));
  sf_read_short(file, sound.samples.data(), info.frames);
  sf_close(file);
  return sound;
}

// Writes `samples` in uneven blocks through the writer into `target`.
void write_sound(const std::string& target, const std::vector<float>& samples, std::int64_t wav_frame_limit,
                 render::SoundFormat format = render::SoundFormat::wav) {
  render::OutputFile file(render::resolve_output(target));
  render::WavWriter writer(file, 48000, wav_frame_limit, format);
  for (std::size_t at = 0; at < samples.size(); at += 700)
    writer.write(samples.data() + at,
                 static_cast<std::int64_t>(std::min<std::size_t>(700, samples.size() - at)));
  writer.close();
  file.commit();
}

struct Case {
  const char* name;
  bool fifo;
  std::int64_t wav_frame_limit;
  int major_format;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WavWriter : public ::testing::TestWithParam<Case> {};

TEST_P(WavWriter, KeepsEverySampleInTheFormatThatHoldsIt) {
  const Case& c = GetParam();
  char pattern[] = "/tmp/render_outputs_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  std::vector<float> samples(3000);
  for (std::size_t i = 0; i < samples.size(); ++i)  // beyond full scale now and then: clipped either way
    samples[i] = static_cast<float>(1.2 * std::sin(static_cast<double>(i) * 0.05));

  write_sound((dir / "plain.wav").string(), samples, render::WavWriter::kWavFrameLimit);
  const Sound plain = read_sound(dir / "plain.wav");
  ASSERT_EQ(plain.major_format, SF_FORMAT_WAV);
  ASSERT_EQ(plain.samples.size(), samples.size());

  const fs::path written = dir / "sound";
  if (c.fifo) {
    const fs::path fifo = dir / "sound.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::thread reader([&] {
      std::ifstream in(fifo, std::ios::binary);
      std::ofstream(written, std::ios::binary) << in.rdbuf();
    });
    write_sound(fifo.string(), samples, c.wav_frame_limit);
    reader.join();
  } else {
    write_sound(written.string(), samples, c.wav_frame_limit);
  }
  const Sound sound = read_sound(written);
  EXPECT_EQ(sound.major_format, c.major_format);
  EXPECT_EQ(sound.samples, plain.samples);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WavWriter,
                         ::testing::Values(Case{"FileWithinTheLimit", false, 5000, SF_FORMAT_WAV},
                                           Case{"FilePastTheLimit", false, 1000, SF_FORMAT_RF64},
                                           Case{"FifoWithinTheLimit", true, 5000, SF_FORMAT_WAV},
                                           Case{"FifoPastTheLimit", true, 1000, SF_FORMAT_RF64}),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace

namespace {

std::vector<float> test_tone() {
  std::vector<float> samples(48000);
  for (std::size_t i = 0; i < samples.size(); ++i)  // beyond full scale now and then: clipped either way
    samples[i] = static_cast<float>(1.2 * std::sin(static_cast<double>(i) * 0.05));
  // The quiet end of a sound: values far below one step, either side of 0, and exact steps.
  for (std::size_t i = 0; i < 2000; ++i)
    samples[i] = static_cast<float>((i % 2 ? -1 : 1) * std::ldexp(1.0, -static_cast<int>(i % 130)));
  return samples;
}

TEST(SoundFormat, ChosenByTheNamesEnding) {
  using render::sound_format_of;
  using render::SoundFormat;
  EXPECT_EQ(sound_format_of("run.wav"), SoundFormat::wav);
  EXPECT_EQ(sound_format_of("run"), SoundFormat::wav);
  EXPECT_EQ(sound_format_of("-"), SoundFormat::wav);
  EXPECT_EQ(sound_format_of("flac"), SoundFormat::wav);
  EXPECT_EQ(sound_format_of("run.flac.wav"), SoundFormat::wav);
  EXPECT_EQ(sound_format_of("run.flac"), SoundFormat::flac);
  EXPECT_EQ(sound_format_of("RUN.FLAC"), SoundFormat::flac);
  EXPECT_EQ(sound_format_of("run.ogg"), SoundFormat::vorbis);
  EXPECT_EQ(sound_format_of("run.oga"), SoundFormat::vorbis);
  EXPECT_EQ(sound_format_of("run.opus"), SoundFormat::opus);
}

// FLAC keeps every sample of the WAV; Vorbis and Opus keep the length and the sound, not the samples.
TEST(SoundFormat, FlacIsTheWavsSamplesAndTheLossyOnesKeepTheSound) {
  char pattern[] = "/tmp/render_outputs_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const std::vector<float> samples = test_tone();
  write_sound((dir / "plain.wav").string(), samples, render::WavWriter::kWavFrameLimit);
  const Sound plain = read_sound(dir / "plain.wav");
  ASSERT_EQ(plain.samples.size(), samples.size());

  struct Kind {
    const char* name;
    render::SoundFormat format;
    int major_format;
    int subtype;
  };
  for (const Kind& kind : {Kind{"flac", render::SoundFormat::flac, SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
                           Kind{"ogg", render::SoundFormat::vorbis, SF_FORMAT_OGG, SF_FORMAT_VORBIS},
                           Kind{"opus", render::SoundFormat::opus, SF_FORMAT_OGG, SF_FORMAT_OPUS}}) {
    SCOPED_TRACE(kind.name);
    const fs::path path = dir / (std::string("sound.") + kind.name);
    write_sound(path.string(), samples, render::WavWriter::kWavFrameLimit, kind.format);
    const Sound sound = read_sound(path);
    EXPECT_EQ(sound.major_format, kind.major_format);
    EXPECT_EQ(sound.subtype, kind.subtype);
    if (kind.format == render::SoundFormat::flac) {
      EXPECT_EQ(sound.samples, plain.samples);
      continue;
    }
    ASSERT_EQ(sound.samples.size(), plain.samples.size());
    // The same options give the same file: the stream is numbered alike every time, not at random.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 18u);
    EXPECT_EQ(bytes.substr(14, 4), "vnac") << "stream number of the first page";
    // The coded sound is about as loud as the original (the clipped peaks lose some of their harmonics).
    double plain_energy = 0;
    double coded_energy = 0;
    for (std::size_t i = 0; i < plain.samples.size(); ++i) {
      plain_energy += double(plain.samples[i]) * plain.samples[i];
      coded_energy += double(sound.samples[i]) * sound.samples[i];
    }
    EXPECT_NEAR(coded_energy / plain_energy, 1.0, 0.2);
  }
  // Past the WAV's limit FLAC stays FLAC.
  write_sound((dir / "long.flac").string(), samples, 1000, render::SoundFormat::flac);
  EXPECT_EQ(read_sound(dir / "long.flac").samples, plain.samples);
  fs::remove_all(dir);
}

}  // namespace

// Outputs on one file system are counted together against its free space; each file system that cannot
// take its outputs gives one message naming them with their sizes.
TEST(SizeEstimate, OutputsThatDoNotFitTheirFileSystem) {
  const auto free_space =
      [](const std::string& directory) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
    if (directory == "/small") return std::pair<std::uint64_t, std::uint64_t>{1, 2000000};
    if (directory == "/big" || directory == "/big/sub")
      return std::pair<std::uint64_t, std::uint64_t>{2, 5000000000};
    return std::nullopt;  // not known: not counted
  };
  using render::OutputSize;
  EXPECT_TRUE(render::outputs_that_do_not_fit({{"--wav", "/small", 1500000}, {"--tones", "/big", 4000000000}},
                                              free_space)
                  .empty());
  EXPECT_EQ(
      render::outputs_that_do_not_fit(
          {{"--wav", "/big", 3000000000}, {"--video", "/big/sub", 2500000000}, {"--gif", "/nowhere", 1}},
          free_space),
      std::vector<std::string>{"--wav 3.0 GB and --video 2.5 GB would not fit: 5.0 GB free in /big"});
  EXPECT_EQ(render::outputs_that_do_not_fit({{"--wav", "/small", 2000001}}, free_space),
            std::vector<std::string>{"--wav 2.0 MB would not fit: 2.0 MB free in /small"});
  const std::pair<std::uint64_t, const char*> sizes[] = {
      {999, "999 bytes"}, {1000, "1.0 kB"}, {137000000, "137 MB"}, {1800000000000, "1.8 TB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(render::shown_bytes(bytes), text);
  EXPECT_EQ(render::shown_duration(5.2), "about 6 s");
  EXPECT_EQ(render::shown_duration(600), "about 10 min");
}
