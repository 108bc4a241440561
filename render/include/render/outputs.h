// SPDX-License-Identifier: GPL-2.0-or-later
// The files canvas-render writes. A regular file (or a new one) is written under a temporary name beside it
// and renamed into place only when complete, so a failed render never leaves a partial file behind; a
// symbolic link is followed, and stays a link. Anything else (a device, a FIFO, standard output as "-") is
// written straight to, and its write errors are reported.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "render/output_error.h"
#include "render/render.h"
#include "services/sound.h"

struct sf_private_tag;

namespace render {

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files of outputs not yet complete before
// the process ends. A signal ignored when this is called (as under nohup) stays ignored.
void remove_output_files_on_signals();

// Where an output goes, worked out before anything is created.
struct OutputTarget {
  enum class Kind {
    replace,  // a regular file or none yet: written beside, then renamed over `path`
    direct,   // a device, a FIFO or standard output: `path` is opened and written
  };
  std::string name;  // as given; "-" is standard output
  std::string path;  // replace: the file at the end of any links; direct: the name to open
  Kind kind = Kind::replace;
  bool standard_output = false;
  // The file's identity, when it exists already.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool discards = false;  // the null device, which any number of outputs may share
  std::string absolute;   // absolute and normalised, links followed as far as they lead

  // How messages name it.
  std::string shown() const { return standard_output ? "standard output" : name; }
};

// Throws OutputError for an empty name, a directory, or a name that cannot be looked up.
OutputTarget resolve_output(const std::string& name);

// Whether two targets are one file, however they are spelled; /dev/null may take any number of outputs.
bool same_file(const OutputTarget& a, const OutputTarget& b);

class OutputFile {
 public:
  // Creates the temporary file, or opens the target itself; throws OutputError if that fails.
  explicit OutputFile(OutputTarget target);
  ~OutputFile();  // removes the temporary file unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& name() const { return target_.name; }
  std::string shown() const { return target_.shown(); }
  // Whether the descriptor is a fresh regular file that a library may seek in and rewrite.
  bool rewritable() const { return target_.kind == OutputTarget::Kind::replace; }
  int descriptor() const { return fd_; }
  // Buffered; the first error is kept and reported by commit().
  void write(const void* data, std::size_t size);
  // A rewritable file starts over as a new, empty temporary file; the old one is removed once the
  // descriptor it had is closed. Returns the new descriptor.
  int start_over();
  // Writes what is buffered, closes the file and renames it into place; throws OutputError on any error.
  void commit();

 private:
  [[noreturn]] void fail(int error) const;
  void write_all(const char* data, std::size_t size);
  void create_temp();
  void drop_temp();

  OutputTarget target_;
  std::string temp_path_;
  int temp_slot_ = -1;  // its place in the list the signal handler removes
  int fd_ = -1;
  std::string buffer_;
  int error_ = 0;
  bool committed_ = false;
};

// 640x480, 8-bit indexed, the 16 standard colours as palette; pixel values are colour indices.
void write_png(OutputFile& file, const std::vector<std::uint8_t>& screen);
// The same for a picture of any size in the 16 colours, row by row.
void write_indexed_png(OutputFile& file, const std::uint8_t* pixels, int width, int height);

// One "divisor sound_units silence_units" line.
void write_tone(OutputFile& file, const services::ToneEntry& tone);

// The program's state record at the end of a run, with the run's seed_state and steps, as JSON.
void write_state(OutputFile& file, const RunResult& result);

// The kinds of sound file canvas-render writes.
enum class SoundFormat {
  wav,     // 16-bit PCM; RF64 past what a WAV holds
  flac,    // 16-bit, lossless: the same samples as the WAV
  vorbis,  // Ogg Vorbis
  opus,    // Ogg Opus
};

// The format a file's name asks for by its ending (any case): .flac, .ogg or .oga (Vorbis), .opus; WAV for
// every other name.
SoundFormat sound_format_of(std::string_view name);

// Mono sound at the given rate, written as the samples arrive: WAV, or RF64 once the sound passes what a WAV
// file can hold (about 4 GB; `wav_frame_limit` frames); or FLAC, Ogg Vorbis or Ogg Opus, which have no such
// limit.
class WavWriter {
 public:
  static constexpr std::int64_t kWavFrameLimit = (0xFFFFFFFFll - 36) / 2;

  WavWriter(OutputFile& file, int sample_rate, std::int64_t wav_frame_limit = kWavFrameLimit,
            SoundFormat format = SoundFormat::wav);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void write(const float* samples, std::int64_t count);
  // Completes the header and, for a target that is not rewritable, copies the sound to it; throws
  // OutputError if anything failed.
  void close();

 private:
  void open_sound(int format);
  void grow_into_rf64();
  void failed(const std::string& what);

  OutputFile& file_;
  int sample_rate_;
  std::int64_t limit_;
  SoundFormat format_;
  std::int64_t frames_ = 0;
  bool staged_;     // the sound is made in a file of its own and copied to the target at the end
  int spool_ = -1;  // where the sound is made: the output's descriptor or the staging file
  sf_private_tag* sound_ = nullptr;  // libsndfile's SNDFILE
  bool rf64_ = false;
  std::vector<short> shorts_;  // FLAC: the samples as the WAV holds them
  std::string error_;
};

}  // namespace render
