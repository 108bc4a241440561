// SPDX-License-Identifier: GPL-2.0-or-later
// The window's picture and the sound as one video file: .mp4 (H.264 and AAC) or .webm (VP9 and Opus), by
// the name's ending. Frames come at a fixed rate, each scaled up by a whole factor with every screen pixel
// a sharp square; the sound runs on the same virtual clock, so picture and sound stay in step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "render/outputs.h"

namespace render {

enum class VideoFormat { mp4, webm };

// The format a file name's ending asks for; throws OutputError naming `option` for any other ending.
VideoFormat video_format_of(const std::string& name, const char* option);

class VideoWriter {
 public:
  // Starts the file; throws OutputError if the encoders cannot be set up.
  VideoWriter(OutputFile& file, VideoFormat format, int frame_rate, int scale, int sample_rate);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // One frame: 640x480 colour indices.
  void frame(const std::uint8_t* pixels);
  // Mono samples in [-1, 1] at the sample rate.
  void samples(const float* samples, std::int64_t count);
  // Pads the shorter of picture and sound to the longer, flushes the encoders and completes the file;
  // throws OutputError if anything failed.
  void close();

 private:
  struct Codec;
  void fail(const std::string& what) const;
  void convert(const std::uint8_t* pixels);

  OutputFile& file_;
  std::unique_ptr<Codec> codec_;
};

}  // namespace render
