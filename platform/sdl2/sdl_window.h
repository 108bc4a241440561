// The window that shows the 640x480 screen: scaled with its 4:3 shape kept (whole multiples where the
// window allows), letterboxed, F11 fullscreen. Main thread only, as SDL's renderer requires.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

#include "services/platform.h"

namespace sdl2_platform {

class SdlWindow {
 public:
  SdlWindow() = default;
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Creates the window, hidden, with its renderer and texture; false (SDL_GetError() says why) if it cannot.
  // `scale`: the window at that multiple of 640x480; 0: the largest that fits the desktop.
  bool open(const char* title, int scale = 0, bool fullscreen = false);
  void close();
  // A square icon of `size` pixels, 0xAARRGGBB row by row.
  void set_icon(const std::uint32_t* argb, int size);

  void set_visible(bool visible);
  bool visible() const { return visible_; }
  void toggle_fullscreen();
  bool fullscreen() const;
  // The window was exposed or resized: the next present() draws even if the frame did not change.
  void needs_redraw();
  void resized();
  // Shows `frame` if it changed since the last present() or a redraw is due; true if it presented.
  bool present(const services::Framebuffer& frame);
  // Time between two refreshes of the display the window is on.
  std::int64_t refresh_period_ns() const;

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool visible_ = false;
  bool redraw_ = true;
  std::uint64_t shown_version_ = UINT64_MAX;
  std::array<std::uint32_t, 16> argb_{};
  std::array<std::uint8_t, services::kScreenWidth * services::kScreenHeight> copy_{};
};

}  // namespace sdl2_platform
