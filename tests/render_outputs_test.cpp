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

namespace fs = std::filesystem;

namespace {

struct Sound {
  int major_format = 0;
  std::vector<short> samples;
};

Sound read_sound(const fs::path& path) {
  Sound sound;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr) return sound;
  sound.major_format = info.format & SF_FORMAT_TYPEMASK;
  sound.samples.resize(static_cast<std::size_t>(info.frames));
  sf_read_short(file, sound.samples.data(), info.frames);
  sf_close(file);
  return sound;
}

// Writes `samples` in uneven blocks through the writer into `target`.
void write_sound(const std::string& target, const std::vector<float>& samples, std::int64_t wav_frame_limit) {
  render::OutputFile file(render::resolve_output(target));
  render::WavWriter writer(file, 48000, wav_frame_limit);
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
