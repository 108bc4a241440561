#include "sdl_window.h"

#include <algorithm>
#include <cstring>

#include "services/screen.h"

namespace sdl2_platform {

namespace {

using services::kScreenHeight;
using services::kScreenWidth;

// Room left on the desktop for the window's frame and title bar and the desktop's own panels.
constexpr int kDecorationWidth = 32;
constexpr int kDecorationHeight = 64;

// The largest whole multiple of 640x480 that fits on the usable desktop with room for decorations.
int initial_scale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  const int scale =
      std::min((usable.w - kDecorationWidth) / kScreenWidth, (usable.h - kDecorationHeight) / kScreenHeight);
  return std::max(scale, 1);
}

}  // namespace

SdlWindow::~SdlWindow() {
  close();
}

bool SdlWindow::open(const char* title, int scale, bool fullscreen) {
  if (scale <= 0) scale = initial_scale();
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                             kScreenHeight * scale, flags);
  if (window_ == nullptr) return false;
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) return false;
  SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                               kScreenHeight);
  if (texture_ == nullptr) return false;
  for (std::size_t i = 0; i < argb_.size(); ++i) {
    const services::Rgb c = services::kPalette[i];
    argb_[i] = 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
  }
  return true;
}

void SdlWindow::set_icon(const std::uint32_t* argb, int size) {
  if (window_ == nullptr) return;
  // SDL only reads the pixels while it hands them to the window system, so they need not be copied.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), size, size, 32,
                                                            size * 4, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

void SdlWindow::close() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  visible_ = false;
}

void SdlWindow::set_visible(bool visible) {
  if (window_ == nullptr || visible == visible_) return;
  visible_ = visible;
  if (visible) {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    redraw_ = true;
  } else {
    SDL_HideWindow(window_);
  }
}

bool SdlWindow::fullscreen() const {
  return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlWindow::toggle_fullscreen() {
  if (window_ == nullptr) return;
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  resized();
}

void SdlWindow::needs_redraw() {
  redraw_ = true;
}

// Whole multiples keep every pixel the same size; a window smaller than the screen scales down instead.
void SdlWindow::resized() {
  if (renderer_ == nullptr) return;
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  SDL_RenderSetIntegerScale(renderer_, w >= kScreenWidth && h >= kScreenHeight ? SDL_TRUE : SDL_FALSE);
  redraw_ = true;
}

bool SdlWindow::present(const services::Framebuffer& frame) {
  if (renderer_ == nullptr || !visible_) return false;
  if (frame.version.load(std::memory_order_acquire) != shown_version_) {
    {
      std::lock_guard lock(frame.mutex);
      shown_version_ = frame.version.load(std::memory_order_relaxed);
      std::memcpy(copy_.data(), frame.pixels.data(), copy_.size());
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
      for (int y = 0; y < kScreenHeight; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
        const std::uint8_t* in = copy_.data() + y * kScreenWidth;
        for (int x = 0; x < kScreenWidth; ++x) out[x] = argb_[in[x] & 15];
      }
      SDL_UnlockTexture(texture_);
    }
    redraw_ = true;
  }
  if (!redraw_) return false;
  redraw_ = false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  return true;
}

std::int64_t SdlWindow::refresh_period_ns() const {
  SDL_DisplayMode mode{};
  const int display = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
  const int rate = SDL_GetCurrentDisplayMode(std::max(display, 0), &mode) == 0 && mode.refresh_rate > 0
                       ? mode.refresh_rate
                       : 60;
  return 1000000000 / rate;
}

}  // namespace sdl2_platform
