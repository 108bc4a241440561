// The keyboard watcher's translation of SDL key events into the machine's key reports: character codes
// from what the user's layout types, PC scan codes for keys without a character, Ctrl+Break.
#pragma once

#include <SDL.h>

#include "services/platform.h"

namespace sdl2_platform {

class SdlKeyTranslator {
 public:
  // Takes SDL_KEYDOWN, SDL_KEYUP and SDL_TEXTINPUT events, in the order SDL delivers them.
  void handle(const SDL_Event& event, services::PlatformEvents& out);
  // Called when SDL's event queue is empty: reports a key still held back waiting for its text.
  void flush(services::PlatformEvents& out);
};

}  // namespace sdl2_platform
