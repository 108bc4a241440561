// SPDX-License-Identifier: GPL-2.0-or-later
// The mouse pointer over the window: out of the way in fullscreen, and after a while without movement, so
// that it does not sit over the picture. It comes back as soon as the mouse moves (in a window).
// Main thread only, like the rest of SDL's video side.
#pragma once

#include <cstdint>

namespace sdl2_platform {

class PointerHider {
 public:
  static constexpr std::int64_t kIdleNs = 2000000000;  // still this long: hidden

  explicit PointerHider(std::int64_t now_ns) : last_move_ns_(now_ns) {}

  void moved(std::int64_t now_ns);
  void set_fullscreen(bool fullscreen, std::int64_t now_ns);
  // Hides the pointer once it has been still long enough. Returns when to look again: INT64_MAX when
  // nothing is due until the mouse moves.
  std::int64_t update(std::int64_t now_ns);

 private:
  void show(bool shown);

  std::int64_t last_move_ns_;
  bool fullscreen_ = false;
  bool shown_ = true;
};

}  // namespace sdl2_platform
