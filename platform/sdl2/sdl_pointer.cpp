// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl_pointer.h"

#include <SDL.h>

#include <cstdint>

namespace sdl2_platform {

void PointerHider::show(bool shown) {
  // Skipping repeated states keeps each mouse motion from calling SDL again.
  if (shown == shown_) return;
  shown_ = shown;
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void PointerHider::moved(std::int64_t now_ns) {
  last_move_ns_ = now_ns;
  if (!fullscreen_) show(true);
}

void PointerHider::set_fullscreen(bool fullscreen, std::int64_t now_ns) {
  fullscreen_ = fullscreen;
  last_move_ns_ = now_ns;
  show(!fullscreen);
}

std::int64_t PointerHider::update(std::int64_t now_ns) {
  // A hidden pointer needs no timer: only moved() or leaving fullscreen shows it again.
  if (!shown_) return INT64_MAX;
  if (fullscreen_ || now_ns - last_move_ns_ >= kIdleNs) {
    show(false);
    return INT64_MAX;
  }
  // With the last move at 1 s, this returns 3 s, when update() would hide it.
  return last_move_ns_ + kIdleNs;
}

}  // namespace sdl2_platform
