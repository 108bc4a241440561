#include "sdl2_platform/sdl_keys.h"

#include "services/code_page.h"

namespace sdl2_platform {

using services::KeyEvent;
using services::PlatformEvents;

namespace {

// Keys that never type text: reported at once, as NUL and their scan code.
bool is_key_without_character(SDL_Scancode s) {
  return (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) || s == SDL_SCANCODE_UP || s == SDL_SCANCODE_DOWN ||
         s == SDL_SCANCODE_LEFT || s == SDL_SCANCODE_RIGHT || s == SDL_SCANCODE_HOME ||
         s == SDL_SCANCODE_END || s == SDL_SCANCODE_PAGEUP || s == SDL_SCANCODE_PAGEDOWN ||
         s == SDL_SCANCODE_INSERT || s == SDL_SCANCODE_DELETE;
}

// Keys that give no key event of their own, only a key going down.
bool is_shift_or_lock_key(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_PRINTSCREEN:
      return true;
    default:
      return false;
  }
}

bool is_keypad_digit_or_point(SDL_Scancode s) {
  return (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_0) || s == SDL_SCANCODE_KP_PERIOD;
}

// Ctrl with a letter gives its control code (Ctrl+A 1 .. Ctrl+Z 26), as does Ctrl with [ \ ] (27 28 29).
// The letter is the one the layout puts on the key, or the key's place when the layout has no Latin letter.
std::uint8_t control_code(const SDL_Keysym& keysym) {
  const SDL_Keycode sym = keysym.sym;
  if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<std::uint8_t>(sym - SDLK_a + 1);
  if (sym == SDLK_LEFTBRACKET) return 27;
  if (sym == SDLK_BACKSLASH) return 28;
  if (sym == SDLK_RIGHTBRACKET) return 29;
  if (sym < 128) return 0;  // a Latin layout key that is no letter
  if (keysym.scancode >= SDL_SCANCODE_A && keysym.scancode <= SDL_SCANCODE_Z)
    return static_cast<std::uint8_t>(keysym.scancode - SDL_SCANCODE_A + 1);
  return 0;
}

// Decodes one UTF-8 sequence at `text`, advancing it; U+FFFD for a malformed one.
char32_t next_code_point(const char*& text) {
  const auto byte = [&text](int i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  int length = 1;
  char32_t value = 0xFFFD;
  if (lead < 0x80) {
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    ++text;
    return 0xFFFD;
  }
  for (int i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {  // also stops at the terminating NUL
      text += i;
      return 0xFFFD;
    }
    value = (value << 6) | (byte(i) & 0x3F);
  }
  text += length;
  return value;
}

}  // namespace

std::uint8_t pc_scan_code(SDL_Scancode s) {
  namespace sc = services::scan_code;
  // Letters in SDL's (alphabetical) order: the set-1 codes follow the rows of the keyboard, not the alphabet.
  static constexpr std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return kLetters[s - SDL_SCANCODE_A];
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0)
    return static_cast<std::uint8_t>(sc::kDigit1 + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10)
    return static_cast<std::uint8_t>(sc::kF1 + (s - SDL_SCANCODE_F1));
  // The numeric pad's digits share their codes with the cursor and editing keys.
  static constexpr std::uint8_t kKeypadDigits[10] = {sc::kEnd,          sc::kDown,  sc::kPageDown, sc::kLeft,
                                                     sc::kKeypadCentre, sc::kRight, sc::kHome,     sc::kUp,
                                                     sc::kPageUp,       sc::kInsert};  // 1..9, 0
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_0) return kKeypadDigits[s - SDL_SCANCODE_KP_1];
  switch (s) {
    case SDL_SCANCODE_ESCAPE:
      return sc::kEscape;
    case SDL_SCANCODE_MINUS:
      return sc::kMinus;
    case SDL_SCANCODE_EQUALS:
      return sc::kEquals;
    case SDL_SCANCODE_BACKSPACE:
      return sc::kBackspace;
    case SDL_SCANCODE_TAB:
      return sc::kTab;
    case SDL_SCANCODE_LEFTBRACKET:
      return sc::kLeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET:
      return sc::kRightBracket;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
      return sc::kEnter;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
      return sc::kCtrl;
    case SDL_SCANCODE_SEMICOLON:
      return sc::kSemicolon;
    case SDL_SCANCODE_APOSTROPHE:
      return sc::kApostrophe;
    case SDL_SCANCODE_GRAVE:
      return sc::kBackquote;
    case SDL_SCANCODE_LSHIFT:
      return sc::kLeftShift;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
      return sc::kBackslash;
    case SDL_SCANCODE_COMMA:
      return sc::kComma;
    case SDL_SCANCODE_PERIOD:
      return sc::kPeriod;
    case SDL_SCANCODE_SLASH:
    case SDL_SCANCODE_KP_DIVIDE:
      return sc::kSlash;
    case SDL_SCANCODE_RSHIFT:
      return sc::kRightShift;
    case SDL_SCANCODE_KP_MULTIPLY:
    case SDL_SCANCODE_PRINTSCREEN:
      return sc::kKeypadStar;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
      return sc::kAlt;
    case SDL_SCANCODE_SPACE:
      return sc::kSpace;
    case SDL_SCANCODE_CAPSLOCK:
      return sc::kCapsLock;
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return sc::kNumLock;
    case SDL_SCANCODE_SCROLLLOCK:
      return sc::kScrollLock;
    case SDL_SCANCODE_HOME:
      return sc::kHome;
    case SDL_SCANCODE_UP:
      return sc::kUp;
    case SDL_SCANCODE_PAGEUP:
      return sc::kPageUp;
    case SDL_SCANCODE_KP_MINUS:
      return sc::kKeypadMinus;
    case SDL_SCANCODE_LEFT:
      return sc::kLeft;
    case SDL_SCANCODE_RIGHT:
      return sc::kRight;
    case SDL_SCANCODE_KP_PLUS:
      return sc::kKeypadPlus;
    case SDL_SCANCODE_END:
      return sc::kEnd;
    case SDL_SCANCODE_DOWN:
      return sc::kDown;
    case SDL_SCANCODE_PAGEDOWN:
      return sc::kPageDown;
    case SDL_SCANCODE_INSERT:
      return sc::kInsert;
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD:
      return sc::kDelete;
    case SDL_SCANCODE_NONUSBACKSLASH:
      return sc::kExtraBackslash;
    case SDL_SCANCODE_F11:
      return sc::kF11;
    case SDL_SCANCODE_F12:
      return sc::kF12;
    case SDL_SCANCODE_LGUI:
      return sc::kLeftWindows;
    case SDL_SCANCODE_RGUI:
      return sc::kRightWindows;
    case SDL_SCANCODE_APPLICATION:
      return sc::kMenu;
    default:
      return 0;
  }
}

void SdlKeyTranslator::handle(const SDL_Event& event, PlatformEvents& out) {
  switch (event.type) {
    case SDL_KEYDOWN:
      resolve_pending(out);
      modifiers_ = event.key.keysym.mod;
      key_pressed(event.key, out);
      break;
    case SDL_KEYUP:
      resolve_pending(out);
      modifiers_ = event.key.keysym.mod;
      break;
    case SDL_TEXTINPUT:
      text_typed(event.text.text, out);
      break;
    default:
      break;
  }
}

void SdlKeyTranslator::flush(PlatformEvents& out) {
  resolve_pending(out);
}

// A key going down; key repeats come this way too and count as keys of their own.
void SdlKeyTranslator::key_pressed(const SDL_KeyboardEvent& key, PlatformEvents& out) {
  late_text_scan_code_ = 0;
  const SDL_Scancode s = key.keysym.scancode;
  const std::uint8_t scan = pc_scan_code(s);
  const bool ctrl = (modifiers_ & KMOD_CTRL) != 0;
  const bool alt = (modifiers_ & KMOD_ALT) != 0;
  const bool shift = (modifiers_ & KMOD_SHIFT) != 0;

  if (s == SDL_SCANCODE_PAUSE) {
    // Ctrl+Pause is today's Ctrl+Break. Pause alone only goes down: it leaves no key for the program.
    if (ctrl)
      out.break_pressed();
    else
      out.key_down();
    return;
  }
  if (is_shift_or_lock_key(s)) {
    out.key_down();
    return;
  }
  switch (s) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
      out.key_typed({static_cast<std::uint8_t>(ctrl ? 10 : 13), scan});
      return;
    case SDL_SCANCODE_ESCAPE:
      out.key_typed({27, scan});
      return;
    case SDL_SCANCODE_BACKSPACE:
      out.key_typed({static_cast<std::uint8_t>(ctrl ? 127 : 8), scan});
      return;
    case SDL_SCANCODE_TAB:
      out.key_typed({static_cast<std::uint8_t>(shift ? 0 : 9), scan});  // Shift+Tab: back tab, no character
      return;
    default:
      break;
  }
  if (is_key_without_character(s)) {
    out.key_typed({0, scan});
    return;
  }
  if (alt) {
    // The layout's text is ignored while Alt is held: the key counts by its place alone.
    if (scan != 0)
      out.key_typed({0, scan});
    else
      out.key_down();
    return;
  }
  if (ctrl) {
    // No text comes with Ctrl; only letters (and [ \ ]) have a code for it.
    if (const std::uint8_t code = control_code(key.keysym); code != 0)
      out.key_typed({code, scan});
    else
      out.key_down();
    return;
  }
  pending_ = PendingKey{scan, is_keypad_digit_or_point(s)};
}

void SdlKeyTranslator::text_typed(const char* utf8, PlatformEvents& out) {
  if (modifiers_ & (KMOD_ALT | KMOD_CTRL)) return;
  const char* rest = utf8;
  while (*rest != '\0') {
    const std::uint8_t character = services::code_page_437(next_code_point(rest));
    if (character == 0) continue;  // nothing the character set can show
    std::uint8_t scan = 0;
    if (pending_) {
      scan = pending_->scan_code;
      pending_.reset();
    } else if (late_text_scan_code_ != 0) {
      scan = late_text_scan_code_;
      late_text_scan_code_ = 0;
    }
    out.key_typed({character, scan});
  }
}

void SdlKeyTranslator::resolve_pending(PlatformEvents& out) {
  if (!pending_) return;
  const PendingKey key = *pending_;
  pending_.reset();
  if (key.keypad) {
    out.key_typed({0, key.scan_code});  // NumLock off: the pad's cursor and editing keys
  } else {
    out.key_down();  // a dead key, or text still on its way from an input method
    late_text_scan_code_ = key.scan_code;
  }
}

}  // namespace sdl2_platform
