// SPDX-License-Identifier: GPL-2.0-or-later
// The frames of an animated GIF of the screen, worked out apart from any encoder (the desktop writes them
// through giflib, the web page through its own): each frame only the rectangle that changed since the one
// before, its unchanged pixels in a colour none of its changes takes, marked transparent, and a frame like
// the one before only lengthening that one's time. Colour indices are the 16 colours'; each screen pixel
// becomes a square of `scale` GIF pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace render {

// GIF times are in hundredths of a second, and browsers show 0 and 1 as a tenth: 2 is the shortest.
inline constexpr int kGifShortestDelay = 2;
inline constexpr int kGifLongestDelay = 65535;
inline constexpr int kGifMostFramesPerSecond = 100 / kGifShortestDelay;

// One frame as the file stores it, in GIF pixels. Every frame stays as the ground of the next.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  int transparent = -1;  // the colour index that shows the frame below, or -1 for none
  int centiseconds = 0;
  const std::uint8_t* indices = nullptr;  // width x height, row by row
};

class GifFrames {
 public:
  GifFrames(int scale, std::function<void(const GifFrame&)> emit);

  // One frame, 640x480 colour indices, shown for `centiseconds` (1 or more).
  void frame(const std::uint8_t* pixels, int centiseconds);
  // Hands over the last frame (a single black one if none came).
  void finish();

 private:
  void emit_pending();

  int scale_;
  std::function<void(const GifFrame&)> emit_;
  std::vector<std::uint8_t> shown_;    // the picture as a decoder has it after the frames handed over
  std::vector<std::uint8_t> pending_;  // the latest frame, handed over once its time is known
  int pending_time_ = 0;
  bool has_pending_ = false;
  std::vector<std::uint8_t> indices_;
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
