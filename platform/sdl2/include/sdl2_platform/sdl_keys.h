// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard watcher's side of SDL: SDL's key events handed to the machine's PC keyboard
// (services/pc_keyboard.h), each key by its place on the keyboard.
#pragma once

#include <SDL.h>

#include "services/pc_keyboard.h"
#include "services/platform.h"

namespace sdl2_platform {

class SdlKeyTranslator {
 public:
  // Takes SDL_KEYDOWN, SDL_KEYUP and SDL_TEXTINPUT events, in the order SDL delivers them.
  void handle(const SDL_Event& event, services::PlatformEvents& out);
  // Called when SDL's event queue is empty: reports a key still held back waiting for its text.
  void flush(services::PlatformEvents& out);

 private:
  services::PcKeyboard keyboard_;
};

// The place on the PC keyboard of an SDL scancode (a USB usage), PcKey::none for keys it lacks.
services::PcKey pc_key(SDL_Scancode scancode);

}  // namespace sdl2_platform
