// The screen as an animated GIF, through giflib: the 16 colours as its one colour table, so every frame is
// exact; each screen pixel a sharp square of `scale` GIF pixels; looping for ever. The frames are
// render::GifFrames's, so a long run stays small.
#pragma once

#include <cstdint>

#include "render/gif_frames.h"
#include "render/outputs.h"

struct GifFileType;

namespace render {

class GifWriter {
 public:
  // Starts the file; throws OutputError if giflib cannot be set up.
  GifWriter(OutputFile& file, int scale);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // One frame, 640x480 colour indices, shown for `centiseconds` (1 or more).
  void frame(const std::uint8_t* pixels, int centiseconds) { frames_.frame(pixels, centiseconds); }
  // Writes the last frame and the end of the file (a single black frame if none came); throws OutputError
  // if giflib fails. Write errors of the file itself are reported by its commit().
  void close();

 private:
  void write(const GifFrame& frame);
  [[noreturn]] void fail(const char* what, int error) const;

  OutputFile& file_;
  GifFileType* gif_ = nullptr;
  GifFrames frames_;
  bool closed_ = false;
};

}  // namespace render
