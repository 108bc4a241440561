// The screen as an animated GIF, through giflib: the 16 colours as its one colour table, so every frame is
// exact; each screen pixel a sharp square of `scale` GIF pixels; looping for ever. Each frame stores only
// the rectangle that changed since the frame before, and a frame like the one before only lengthens that
// one's time, so a long run stays small.
#pragma once

#include <cstdint>
#include <vector>

#include "render/outputs.h"

struct GifFileType;

namespace render {

// GIF times are in hundredths of a second, and browsers show 0 and 1 as a tenth: 2 is the shortest.
inline constexpr int kGifShortestDelay = 2;
inline constexpr int kGifLongestDelay = 65535;
inline constexpr int kGifMostFramesPerSecond = 100 / kGifShortestDelay;

class GifWriter {
 public:
  // Starts the file; throws OutputError if giflib cannot be set up.
  GifWriter(OutputFile& file, int scale);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // One frame, 640x480 colour indices, shown for `centiseconds` (1 or more).
  void frame(const std::uint8_t* pixels, int centiseconds);
  // Writes the last frame and the end of the file (a single black frame if none came); throws OutputError
  // if giflib fails. Write errors of the file itself are reported by its commit().
  void close();

 private:
  void write_pending();
  [[noreturn]] void fail(const char* what, int error) const;

  OutputFile& file_;
  GifFileType* gif_ = nullptr;
  int scale_;
  std::vector<std::uint8_t> shown_;    // the picture as a decoder has it after the frames written so far
  std::vector<std::uint8_t> pending_;  // the latest frame, written once its time is known
  int pending_time_ = 0;
  bool has_pending_ = false;
  std::vector<std::uint8_t> line_;  // one GIF row of the rectangle being written
  bool closed_ = false;
};

// Frames at a fixed rate in GIF time: frame k starts at k/rate seconds rounded to the hundredth, so the
// times stay in step with the program's however the rate divides 100.
class GifClock {
 public:
  explicit GifClock(int frame_rate) : rate_(frame_rate) {}
  int rate() const { return rate_; }
  // The hundredths the next frame lasts.
  int next() {
    const std::int64_t start = centiseconds_at(frames_++);
    return static_cast<int>(centiseconds_at(frames_) - start);
  }

 private:
  std::int64_t centiseconds_at(std::int64_t frame) const { return (200 * frame + rate_) / (2 * rate_); }
  int rate_;
  std::int64_t frames_ = 0;
};

}  // namespace render
