// SPDX-License-Identifier: GPL-2.0-or-later
// The screen as an animated GIF, through giflib: the 16 colours as its one colour table, so every frame is
// exact; each screen pixel a sharp square of `scale` GIF pixels; looping for ever. The frames are
// render::GifFrames's, so a long run stays small. canvas-render writes it to its output file, the web page to
// the download it offers, so both make the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "render/gif_frames.h"
#include "render/output_error.h"

struct GifFileType;

namespace render {

// Where the GIF's bytes go, in order, and how messages name it.
struct GifSink {
  std::function<void(const void* data, std::size_t size)> write;
  std::string shown;
};

class GifWriter {
 public:
  // Starts the file; throws OutputError if giflib cannot be set up.
  GifWriter(GifSink sink, int scale);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // One frame, 640x480 colour indices, shown for `centiseconds` (1 or more).
  void frame(const std::uint8_t* pixels, int centiseconds) { frames_.frame(pixels, centiseconds); }
  // Writes the last frame and the end of the file (a single black frame if none came); throws OutputError
  // if giflib fails. Errors of the sink's own writes are the sink's to report.
  void close();
  // The frames written so far (a frame unchanged from the one before only lengthens that one).
  int frames_written() const { return frames_written_; }

 private:
  void write(const GifFrame& frame);
  [[noreturn]] void fail(const char* what, int error) const;

  GifSink sink_;
  GifFileType* gif_ = nullptr;
  int frames_written_ = 0;
  GifFrames frames_;
  bool closed_ = false;
};

}  // namespace render
