// SPDX-License-Identifier: GPL-2.0-or-later
// The window that shows the 640x480 screen: scaled with its 4:3 shape kept (whole multiples where the
// window allows), letterboxed, F11 fullscreen. Main thread only, as SDL's video functions require.
//
// Two ways to present. Without a GPU the window's own surface is filled directly (our palette lookup and
// scaling, no OpenGL): a software OpenGL rasteriser would cost several times the memory and CPU for the
// same pixels. With a hardware renderer, an ARGB texture is drawn by it. CANVAS_PRESENT=surface|gpu|auto
// (default auto) chooses; auto takes the surface when the machine has no GPU device, or when the renderer
// SDL offers is a software one.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/calm.h"
#include "services/platform.h"

namespace sdl2_platform {

class SdlWindow {
 public:
  enum class Presenter { surface, gpu };

  SdlWindow() = default;
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Creates the window, hidden, with what it presents through; false (SDL_GetError() says why) if it
  // cannot. `scale`: the window at that multiple of 640x480; 0: the largest that fits the desktop, which is
  // also taken, after a one-line warning, for a scale that does not fit.
  bool open(const char* title, int scale = 0, bool fullscreen = false);
  void close();
  // The window was destroyed behind SDL's back: nothing is drawn, shown or closed any more.
  void lost() { lost_ = true; }
  // A square icon of `size` pixels, 0xAARRGGBB row by row.
  void set_icon(const std::uint32_t* argb, int size);

  Presenter presenter() const { return presenter_; }
  SDL_Window* sdl_window() const { return window_; }
  void set_visible(bool visible);
  bool visible() const { return visible_; }
  void toggle_fullscreen();
  bool fullscreen() const;
  // The window was exposed or resized: the next present() draws even if the frame did not change.
  void needs_redraw();
  void resized();
  // Whether present() would draw: the frame changed since it was last shown, or a redraw is due.
  bool has_news(const services::Framebuffer& frame) const;
  // Shows `frame` if it changed since the last present() or a redraw is due; true if it presented.
  bool present(const services::Framebuffer& frame);
  // --calm: large changes are shown at most three times a second (platform/calm.h).
  void set_calm(bool on) { calm_.set_on(on); }
  // The last present() held a new frame back for --calm: it is to be tried again at a later refresh.
  bool held_back() const { return held_back_; }
  // Time between two refreshes of the display the window is on.
  std::int64_t refresh_period_ns() const;

 private:
  bool open_renderer();
  bool copy_frame(const services::Framebuffer& frame);
  void present_on_surface();
  void present_with_renderer(bool changed);

  SDL_Window* window_ = nullptr;
  Presenter presenter_ = Presenter::surface;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool visible_ = false;
  bool redraw_ = true;
  bool lost_ = false;
  bool held_back_ = false;
  platform::CalmPresentation calm_;
  std::uint64_t shown_version_ = UINT64_MAX;
  std::array<std::uint32_t, 16> colours_{};  // in the surface's or the texture's pixel format
  // The frame as last taken, and the one before it: the rows that differ are the ones to draw.
  std::vector<std::uint8_t> copy_ =
      std::vector<std::uint8_t>(services::kScreenWidth * services::kScreenHeight);
  std::vector<std::uint8_t> previous_ =
      std::vector<std::uint8_t>(services::kScreenWidth * services::kScreenHeight);
  // Surface presenter: rows that changed since the last present, [changed_top_, changed_bottom_).
  int changed_top_ = 0;
  int changed_bottom_ = services::kScreenHeight;
  SDL_PixelFormat* surface_format_ = nullptr;  // the format colours_ is in
  std::vector<int> columns_;                   // the source column of each output column
};

}  // namespace sdl2_platform
