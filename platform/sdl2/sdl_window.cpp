// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl_window.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "present/changed.h"

namespace sdl2_platform {

namespace {

using services::kScreenHeight;
using services::kScreenWidth;

// Room left on the desktop for the window's frame and title bar and the desktop's own panels.
constexpr int kDecorationWidth = 32;
constexpr int kDecorationHeight = 64;

// The usable desktop: the display less the desktop's own panels.
SDL_Rect usable_bounds() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return {0, 0, 0, 0};
  return usable;
}

// The largest whole multiple of 640x480 that fits on the usable desktop with room for decorations.
int largest_scale(const SDL_Rect& usable) {
  if (usable.w <= 0 || usable.h <= 0) return 1;
  const int scale =
      std::min((usable.w - kDecorationWidth) / kScreenWidth, (usable.h - kDecorationHeight) / kScreenHeight);
  return std::max(scale, 1);
}

// Where a window of w x h goes: centred on the usable desktop, and never beyond its top or left edge, where
// the title bar would be out of reach.
SDL_Point window_position(const SDL_Rect& usable, int w, int h) {
  if (usable.w <= 0 || usable.h <= 0) return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED};
  return {usable.x + std::max(0, (usable.w - w) / 2), usable.y + std::max(0, (usable.h - h) / 2)};
}

enum class Choice { surface, gpu, automatic };

Choice presenter_choice() {
  const char* value = SDL_getenv("CANVAS_PRESENT");
  if (value == nullptr || *value == '\0' || std::strcmp(value, "auto") == 0) return Choice::automatic;
  if (std::strcmp(value, "surface") == 0) return Choice::surface;
  if (std::strcmp(value, "gpu") == 0) return Choice::gpu;
  std::fprintf(stderr, "CANVAS_PRESENT=%s is not surface, gpu or auto; taken as auto\n", value);
  return Choice::automatic;
}

// A GPU shows up as a DRM device; without one, every OpenGL renderer is a software rasteriser, and
// finding that out by creating one would cost its start-up time and memory.
bool has_gpu_device() {
  DIR* dri = opendir("/dev/dri");
  if (dri == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dri)) {
    if (std::strncmp(entry->d_name, "card", 4) == 0 || std::strncmp(entry->d_name, "renderD", 7) == 0) {
      found = true;
      break;
    }
  }
  closedir(dri);
  return found;
}

bool is_software_gl() {
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const auto* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
  return name != nullptr &&
         (std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr ||
          std::strstr(name, "Software Rasterizer") != nullptr);
}

bool is_hardware_renderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_ACCELERATED) == 0 || std::strcmp(info.name, "software") == 0) return false;
  // The OpenGL renderers leave their context current on this thread.
  if (std::strncmp(info.name, "opengl", 6) == 0 && is_software_gl()) return false;
  return true;
}

// Where the 640x480 picture goes in a w x h area: whole multiples centred, or, in a smaller area, the
// largest 4:3 rectangle.
SDL_Rect picture_rect(int w, int h) {
  const int scale = std::min(w / kScreenWidth, h / kScreenHeight);
  int pw = kScreenWidth * scale;
  int ph = kScreenHeight * scale;
  if (scale < 1) {
    pw = std::min(w, h * 4 / 3);
    ph = pw * 3 / 4;
  }
  return {(w - pw) / 2, (h - ph) / 2, std::max(pw, 1), std::max(ph, 1)};
}

}  // namespace

SdlWindow::~SdlWindow() {
  close();
}

bool SdlWindow::open(const char* title, int scale, bool fullscreen) {
  const Choice choice = presenter_choice();
  // The plain window surface, not SDL's OpenGL-backed stand-in for it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const SDL_Rect usable = usable_bounds();
  const int fits = largest_scale(usable);
  if (scale <= 0) {
    scale = fits;
  } else if (scale > fits) {
    std::fprintf(stderr,
                 "%s: --scale %d does not fit the screen (%dx%d usable); the window is at --scale %d\n",
                 title, scale, usable.w, usable.h, fits);
    scale = fits;
  }
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const SDL_Point at = window_position(usable, kScreenWidth * scale, kScreenHeight * scale);
  window_ = SDL_CreateWindow(title, at.x, at.y, kScreenWidth * scale, kScreenHeight * scale, flags);
  if (window_ == nullptr) return false;
  presenter_ = Presenter::surface;
  if (choice == Choice::gpu || (choice == Choice::automatic && has_gpu_device())) {
    if (open_renderer() && (choice == Choice::gpu || is_hardware_renderer(renderer_))) {
      presenter_ = Presenter::gpu;
    } else {
      if (choice == Choice::gpu) return false;
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
      texture_ = nullptr;
      renderer_ = nullptr;
    }
  }
  if (presenter_ == Presenter::gpu) {
    for (std::size_t i = 0; i < colours_.size(); ++i) {
      const services::Rgb c = services::kPalette[i];
      colours_[i] = 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    }
  }
  return true;
}

bool SdlWindow::open_renderer() {
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) return false;
  SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                               kScreenHeight);
  return texture_ != nullptr;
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
  // A window destroyed behind SDL's back is left alone: taking it down would wait for X events about it
  // that never come.
  if (lost_) texture_ = nullptr, renderer_ = nullptr, window_ = nullptr;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  surface_format_ = nullptr;
  visible_ = false;
}

void SdlWindow::set_visible(bool visible) {
  if (window_ == nullptr || lost_ || visible == visible_) return;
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
  if (window_ == nullptr || lost_) return;
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  resized();
}

void SdlWindow::needs_redraw() {
  redraw_ = true;
}

// Whole multiples keep every pixel the same size; a window smaller than the screen scales down instead.
void SdlWindow::resized() {
  redraw_ = true;
  if (renderer_ == nullptr) return;
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  SDL_RenderSetIntegerScale(renderer_, w >= kScreenWidth && h >= kScreenHeight ? SDL_TRUE : SDL_FALSE);
}

bool SdlWindow::has_news(const services::Framebuffer& frame) const {
  return !lost_ && visible_ && (redraw_ || frame.version.load(std::memory_order_acquire) != shown_version_);
}

// Takes the frame if it changed, noting which rows did; true if it changed. Only the copy is made under the
// frame's lock, which the program takes for every drawing call.
bool SdlWindow::copy_frame(const services::Framebuffer& frame) {
  held_back_ = false;
  if (frame.version.load(std::memory_order_acquire) == shown_version_) return false;
  const std::uint64_t shown_before = shown_version_;
  copy_.swap(previous_);
  {
    std::lock_guard lock(frame.mutex);
    shown_version_ = frame.version.load(std::memory_order_relaxed);
    std::memcpy(copy_.data(), frame.pixels.data(), copy_.size());
  }
  const present::Changed rows = present::changed_rectangle(copy_.data(), previous_.data());
  const int top = rows.top;
  const int bottom = rows.bottom;
  const std::int64_t changed = calm_.on() ? present::changed_pixels(copy_.data(), previous_.data(), rows) : 0;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  if (!redraw_ && !calm_.may_show(changed, now)) {
    // The shown frame stays; the new one is taken again at a later refresh.
    copy_.swap(previous_);
    shown_version_ = shown_before;
    held_back_ = true;
    return false;
  }
  changed_top_ = std::min(changed_top_, top);
  changed_bottom_ = std::max(changed_bottom_, bottom);
  return true;
}

bool SdlWindow::present(const services::Framebuffer& frame) {
  if (window_ == nullptr || lost_ || !visible_) return false;
  const bool changed = copy_frame(frame);
  if (!changed && !redraw_) return false;
  if (presenter_ == Presenter::surface) {
    present_on_surface();
  } else {
    present_with_renderer(changed);
  }
  redraw_ = false;
  changed_top_ = kScreenHeight;
  changed_bottom_ = 0;
  return true;
}

void SdlWindow::present_with_renderer(bool changed) {
  void* pixels = nullptr;
  int pitch = 0;
  if (changed && SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < kScreenHeight; ++y) {
      auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      const std::uint8_t* in = copy_.data() + y * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) out[x] = colours_[in[x] & 15];
    }
    SDL_UnlockTexture(texture_);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

// Our own nearest-pixel scaling into the window's surface; only the rows that changed are redrawn and
// sent, unless the whole window needs drawing (shown, exposed, resized).
void SdlWindow::present_on_surface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  const bool whole = redraw_ || surface->format != surface_format_;
  if (surface->format != surface_format_) {
    surface_format_ = surface->format;
    for (std::size_t i = 0; i < colours_.size(); ++i) {
      const services::Rgb c = services::kPalette[i];
      colours_[i] = SDL_MapRGB(surface->format, c.r, c.g, c.b);
    }
  }
  const SDL_Rect picture = picture_rect(surface->w, surface->h);
  int top = whole ? 0 : changed_top_;
  int bottom = whole ? kScreenHeight : changed_bottom_;
  if (top >= bottom) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  // The output rows that show source rows [top, bottom).
  const int out_top = picture.y + (top * picture.h + kScreenHeight - 1) / kScreenHeight;
  const int out_bottom = picture.y + (bottom * picture.h + kScreenHeight - 1) / kScreenHeight;
  const int bytes = surface->format->BytesPerPixel;
  if (static_cast<int>(columns_.size()) != picture.w) {
    columns_.resize(static_cast<std::size_t>(picture.w));
    for (int ox = 0; ox < picture.w; ++ox)
      columns_[static_cast<std::size_t>(ox)] = ox * kScreenWidth / picture.w;
  }
  for (int oy = out_top; oy < out_bottom; ++oy) {
    const std::uint8_t* in = copy_.data() + ((oy - picture.y) * kScreenHeight / picture.h) * kScreenWidth;
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + oy * surface->pitch + picture.x * bytes;
    for (int ox = 0; ox < picture.w; ++ox) {
      const std::uint32_t colour = colours_[in[columns_[static_cast<std::size_t>(ox)]] & 15];
      if (bytes == 4) {
        reinterpret_cast<std::uint32_t*>(row)[ox] = colour;
      } else if (bytes == 2) {
        reinterpret_cast<std::uint16_t*>(row)[ox] = static_cast<std::uint16_t>(colour);
      } else {
        std::memcpy(row + ox * bytes, &colour, static_cast<std::size_t>(bytes));  // little-endian order
      }
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect changed{picture.x, out_top, picture.w, out_bottom - out_top};
    SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  }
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
