#include "render/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "services/platform.h"

namespace render {

namespace {

constexpr int kWidth = services::kScreenWidth;
constexpr int kHeight = services::kScreenHeight;
constexpr std::size_t kScreenSize = static_cast<std::size_t>(kWidth) * kHeight;

int put_bytes(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<OutputFile*>(gif->UserData)->write(data, static_cast<std::size_t>(size));
  return size;  // the file keeps its first write error for commit()
}

// The smallest rectangle holding every pixel in which two screens differ; empty (x1 == x0) when none does.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Rect changed(const std::uint8_t* before, const std::uint8_t* after) {
  Rect r{kWidth, kHeight, 0, 0};
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* a = before + static_cast<std::ptrdiff_t>(y) * kWidth;
    const std::uint8_t* b = after + static_cast<std::ptrdiff_t>(y) * kWidth;
    if (std::memcmp(a, b, kWidth) == 0) continue;
    int left = 0, right = kWidth;
    while (a[left] == b[left]) ++left;
    while (a[right - 1] == b[right - 1]) --right;
    r.x0 = std::min(r.x0, left);
    r.x1 = std::max(r.x1, right);
    r.y0 = std::min(r.y0, y);
    r.y1 = y + 1;
  }
  if (r.x1 == 0) return {};
  return r;
}

}  // namespace

GifWriter::GifWriter(OutputFile& file, int scale) : file_(file), scale_(scale) {
  int error = 0;
  gif_ = EGifOpen(&file_, put_bytes, &error);
  if (gif_ == nullptr) fail("cannot start the GIF", error);
  EGifSetGifVersion(gif_, true);  // frame times and looping need GIF89a

  GifColorType colours[16];
  for (std::size_t i = 0; i < 16; ++i)
    colours[i] = {services::kPalette[i].r, services::kPalette[i].g, services::kPalette[i].b};
  ColorMapObject* map = GifMakeMapObject(16, colours);
  if (map == nullptr) fail("out of memory", E_GIF_ERR_NOT_ENOUGH_MEM);
  const int status = EGifPutScreenDesc(gif_, kWidth * scale, kHeight * scale, 8, 0, map);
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
  line_.resize(static_cast<std::size_t>(kWidth * scale));
}

GifWriter::~GifWriter() {
  // Unfinished (a failed render): the file is not committed, so what the trailer writes does not matter.
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

void GifWriter::fail(const char* what, int error) const {
  std::string text = "cannot write " + file_.shown() + ": " + what;
  if (const char* reason = GifErrorString(error)) text.append(": ").append(reason);
  throw OutputError(text);
}

void GifWriter::frame(const std::uint8_t* pixels, int centiseconds) {
  if (has_pending_ && pending_time_ + centiseconds <= kGifLongestDelay &&
      std::memcmp(pending_.data(), pixels, kScreenSize) == 0) {
    pending_time_ += centiseconds;
    return;
  }
  if (has_pending_) write_pending();
  pending_.assign(pixels, pixels + kScreenSize);
  pending_time_ = centiseconds;
  has_pending_ = true;
}

void GifWriter::write_pending() {
  Rect r;
  if (shown_.empty()) {
    r = {0, 0, kWidth, kHeight};
  } else {
    r = changed(shown_.data(), pending_.data());
    if (r.x1 == r.x0) r = {0, 0, 1, 1};  // a frame only to go on showing the picture: one pixel, unchanged
  }
  // Inside the rectangle, pixels that stay as they were are written in a colour no changed pixel takes,
  // marked transparent: long runs of one code, which compress to little. Only when a frame changes pixels
  // to all 16 colours does it write them as they are.
  int unchanged = NO_TRANSPARENT_COLOR;
  if (!shown_.empty()) {
    unsigned used = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * kWidth;
      for (std::size_t x = at + static_cast<std::size_t>(r.x0); x < at + static_cast<std::size_t>(r.x1); ++x)
        if (shown_[x] != pending_[x]) used |= 1u << pending_[x];
    }
    for (int colour = 0; colour < 16 && unchanged == NO_TRANSPARENT_COLOR; ++colour)
      if ((used & (1u << colour)) == 0) unchanged = colour;
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // each frame stays as the ground of the next
  control.UserInputFlag = false;
  control.DelayTime = pending_time_;
  control.TransparentColor = unchanged;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  const int s = scale_;
  const int width = (r.x1 - r.x0) * s;
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR ||
      EGifPutImageDesc(gif_, r.x0 * s, r.y0 * s, width, (r.y1 - r.y0) * s, false, nullptr) == GIF_ERROR)
    fail("cannot add a frame", gif_->Error);
  for (int y = r.y0; y < r.y1; ++y) {
    const std::uint8_t* row = pending_.data() + static_cast<std::ptrdiff_t>(y) * kWidth;
    GifPixelType* out = line_.data();
    if (unchanged == NO_TRANSPARENT_COLOR) {
      for (int x = r.x0; x < r.x1; ++x) out = std::fill_n(out, s, row[x]);
    } else {
      const std::uint8_t* before = shown_.data() + static_cast<std::ptrdiff_t>(y) * kWidth;
      for (int x = r.x0; x < r.x1; ++x)
        out = std::fill_n(out, s, row[x] == before[x] ? static_cast<std::uint8_t>(unchanged) : row[x]);
    }
    for (int k = 0; k < s; ++k)
      if (EGifPutLine(gif_, line_.data(), width) == GIF_ERROR) fail("cannot add a frame", gif_->Error);
  }
  shown_ = pending_;
  has_pending_ = false;
}

void GifWriter::close() {
  if (closed_) return;
  closed_ = true;
  if (!has_pending_ && shown_.empty()) frame(std::vector<std::uint8_t>(kScreenSize, 0).data(), 10);
  if (has_pending_) write_pending();
  int error = 0;
  GifFileType* gif = std::exchange(gif_, nullptr);
  if (EGifCloseFile(gif, &error) == GIF_ERROR) fail("cannot end the GIF", error);
}

}  // namespace render
