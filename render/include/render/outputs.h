// The files canvas-render writes. Each is written under a temporary name in its own directory and renamed
// into place only when complete, so a failed render never leaves a partial file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <sndfile.h>
#include <nlohmann/json.hpp>

#include "services/sound.h"

namespace render {

// A file that cannot be written; the message names the file and the reason.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of outputs not yet complete before the
// process ends.
void remove_output_files_on_signals();

class OutputFile {
 public:
  // Creates the temporary file beside `path`; throws OutputError if that directory cannot take it.
  explicit OutputFile(std::string path);
  ~OutputFile();  // removes the temporary file unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  int descriptor() const { return fd_; }
  // A stdio stream on the file (opened on first use).
  std::FILE* stream();
  // Closes the file and renames it into place; throws OutputError on any write error.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& what, int error) const;

  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  bool created_ = false;
  bool committed_ = false;
};

// 640x480, 8-bit indexed, the 16 standard colours as palette; pixel values are colour indices.
void write_png(OutputFile& file, const std::vector<std::uint8_t>& screen);

// One "divisor sound_units silence_units" line per entry.
void write_tones(OutputFile& file, const std::vector<services::ToneEntry>& tones);

void write_json(OutputFile& file, const nlohmann::ordered_json& document);

// 16-bit mono WAV at the given rate, written as the samples arrive.
class WavWriter {
 public:
  WavWriter(OutputFile& file, int sample_rate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void write(const float* samples, std::int64_t count);
  // Completes the header; throws OutputError if anything failed to be written.
  void close();

 private:
  OutputFile& file_;
  SNDFILE* sound_ = nullptr;
  bool failed_ = false;
};

}  // namespace render
