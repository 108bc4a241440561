// The keyboard watcher's translation of SDL key events into the machine's key reports: character codes
// from what the user's layout types, PC scan codes for keys without a character, Ctrl+Break.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "services/platform.h"

namespace sdl2_platform {

class SdlKeyTranslator {
 public:
  // Takes SDL_KEYDOWN, SDL_KEYUP and SDL_TEXTINPUT events, in the order SDL delivers them.
  void handle(const SDL_Event& event, services::PlatformEvents& out);
  // Called when SDL's event queue is empty: reports a key still held back waiting for its text.
  void flush(services::PlatformEvents& out);

 private:
  // A key that may type text: its KEYDOWN waits here for the TEXTINPUT that belongs to it.
  struct PendingKey {
    std::uint8_t scan_code;
    bool keypad;  // without text (NumLock off) a keypad key is a cursor or editing key
  };

  void key_pressed(const SDL_KeyboardEvent& key, services::PlatformEvents& out);
  void text_typed(const char* utf8, services::PlatformEvents& out);
  void resolve_pending(services::PlatformEvents& out);

  std::optional<PendingKey> pending_;
  // The scan code of a key that went down without its text, for text an input method sends late.
  std::uint8_t late_text_scan_code_ = 0;
  std::uint16_t modifiers_ = KMOD_NONE;  // as of the latest key event
};

// The PC set-1 scan code of an SDL scancode, 0 for keys that have none here.
std::uint8_t pc_scan_code(SDL_Scancode scancode);

}  // namespace sdl2_platform
