// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/gif.h"

#include <gif_lib.h>

#include <string>
#include <utility>

#include "services/platform.h"

namespace render {

namespace {

int put_bytes(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<GifSink*>(gif->UserData)->write(data, static_cast<std::size_t>(size));
  return size;  // canvas-render's file keeps its first write error for commit()
}

}  // namespace

GifWriter::GifWriter(GifSink sink, int scale)
    : sink_(std::move(sink)), frames_(scale, [this](const GifFrame& frame) { write(frame); }) {
  int error = 0;
  gif_ = EGifOpen(&sink_, put_bytes, &error);
  if (gif_ == nullptr) fail("cannot start the GIF", error);
  EGifSetGifVersion(gif_, true);  // frame times and looping need GIF89a

  GifColorType colours[16];
  for (std::size_t i = 0; i < 16; ++i)
    colours[i] = {services::kPalette[i].r, services::kPalette[i].g, services::kPalette[i].b};
  ColorMapObject* map = GifMakeMapObject(16, colours);
  if (map == nullptr) fail("out of memory", E_GIF_ERR_NOT_ENOUGH_MEM);
  const int status =
      EGifPutScreenDesc(gif_, services::kScreenWidth * scale, services::kScreenHeight * scale, 8, 0, map);
  GifFreeMapObject(map);
  if (status == GIF_ERROR) fail("cannot start the GIF", gif_->Error);

  // Loop for ever: the application block browsers and viewers read, with a count of 0.
  static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kApplication, kApplication) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR)
    fail("cannot start the GIF", gif_->Error);
}

GifWriter::~GifWriter() {
  // Unfinished (a failed render): the file is not committed, so what the trailer writes does not matter.
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

void GifWriter::fail(const char* what, int error) const {
  std::string text = "cannot write " + sink_.shown + ": " + what;
  if (const char* reason = GifErrorString(error)) text.append(": ").append(reason);
  throw OutputError(text);
}

void GifWriter::write(const GifFrame& frame) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // each frame stays as the ground of the next
  control.UserInputFlag = false;
  control.DelayTime = frame.centiseconds;
  control.TransparentColor = frame.transparent < 0 ? NO_TRANSPARENT_COLOR : frame.transparent;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR ||
      EGifPutImageDesc(gif_, frame.left, frame.top, frame.width, frame.height, false, nullptr) == GIF_ERROR)
    fail("cannot add a frame", gif_->Error);
  // giflib reads the rows and does not change them.
  auto* row = const_cast<GifPixelType*>(frame.indices);
  for (int y = 0; y < frame.height; ++y, row += frame.width)
    if (EGifPutLine(gif_, row, frame.width) == GIF_ERROR) fail("cannot add a frame", gif_->Error);
  ++frames_written_;
}

void GifWriter::close() {
  if (closed_) return;
  closed_ = true;
  frames_.finish();
  int error = 0;
  GifFileType* gif = std::exchange(gif_, nullptr);
  if (EGifCloseFile(gif, &error) == GIF_ERROR) fail("cannot end the GIF", error);
}

}  // namespace render
