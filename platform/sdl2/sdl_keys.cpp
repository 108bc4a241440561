// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/sdl_keys.h"

#include <utility>

namespace sdl2_platform {

using services::PcKey;

namespace {

// The keys whose scancodes do not run in the PC keyboard's order.
constexpr std::pair<SDL_Scancode, PcKey> kPlaces[] = {
    {SDL_SCANCODE_ESCAPE, PcKey::escape},
    {SDL_SCANCODE_MINUS, PcKey::minus},
    {SDL_SCANCODE_EQUALS, PcKey::equals},
    {SDL_SCANCODE_BACKSPACE, PcKey::backspace},
    {SDL_SCANCODE_TAB, PcKey::tab},
    {SDL_SCANCODE_LEFTBRACKET, PcKey::left_bracket},
    {SDL_SCANCODE_RIGHTBRACKET, PcKey::right_bracket},
    {SDL_SCANCODE_RETURN, PcKey::enter},
    {SDL_SCANCODE_RETURN2, PcKey::enter},
    {SDL_SCANCODE_LCTRL, PcKey::left_ctrl},
    {SDL_SCANCODE_SEMICOLON, PcKey::semicolon},
    {SDL_SCANCODE_APOSTROPHE, PcKey::apostrophe},
    {SDL_SCANCODE_GRAVE, PcKey::backquote},
    {SDL_SCANCODE_LSHIFT, PcKey::left_shift},
    {SDL_SCANCODE_BACKSLASH, PcKey::backslash},
    {SDL_SCANCODE_NONUSHASH, PcKey::backslash},
    {SDL_SCANCODE_COMMA, PcKey::comma},
    {SDL_SCANCODE_PERIOD, PcKey::period},
    {SDL_SCANCODE_SLASH, PcKey::slash},
    {SDL_SCANCODE_RSHIFT, PcKey::right_shift},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::keypad_star},
    {SDL_SCANCODE_LALT, PcKey::left_alt},
    {SDL_SCANCODE_SPACE, PcKey::space},
    {SDL_SCANCODE_CAPSLOCK, PcKey::caps_lock},
    {SDL_SCANCODE_NUMLOCKCLEAR, PcKey::num_lock},
    {SDL_SCANCODE_SCROLLLOCK, PcKey::scroll_lock},
    {SDL_SCANCODE_KP_MINUS, PcKey::keypad_minus},
    {SDL_SCANCODE_KP_PLUS, PcKey::keypad_plus},
    {SDL_SCANCODE_KP_PERIOD, PcKey::keypad_point},
    {SDL_SCANCODE_NONUSBACKSLASH, PcKey::extra_backslash},
    {SDL_SCANCODE_F11, PcKey::f11},
    {SDL_SCANCODE_F12, PcKey::f12},
    {SDL_SCANCODE_KP_ENTER, PcKey::keypad_enter},
    {SDL_SCANCODE_RCTRL, PcKey::right_ctrl},
    {SDL_SCANCODE_KP_DIVIDE, PcKey::keypad_slash},
    {SDL_SCANCODE_PRINTSCREEN, PcKey::print_screen},
    {SDL_SCANCODE_RALT, PcKey::right_alt},
    {SDL_SCANCODE_MODE, PcKey::layout_shift},
    {SDL_SCANCODE_PAUSE, PcKey::pause},
    {SDL_SCANCODE_HOME, PcKey::home},
    {SDL_SCANCODE_UP, PcKey::up},
    {SDL_SCANCODE_PAGEUP, PcKey::page_up},
    {SDL_SCANCODE_LEFT, PcKey::left},
    {SDL_SCANCODE_RIGHT, PcKey::right},
    {SDL_SCANCODE_END, PcKey::end},
    {SDL_SCANCODE_DOWN, PcKey::down},
    {SDL_SCANCODE_PAGEDOWN, PcKey::page_down},
    {SDL_SCANCODE_INSERT, PcKey::insert},
    {SDL_SCANCODE_DELETE, PcKey::delete_key},
    {SDL_SCANCODE_LGUI, PcKey::left_windows},
    {SDL_SCANCODE_RGUI, PcKey::right_windows},
    {SDL_SCANCODE_APPLICATION, PcKey::menu},
};

// Either side's key sets a flag, because KMOD_CTRL, KMOD_ALT and KMOD_SHIFT each cover both the
// left and the right key.
services::KeyModifiers modifiers(Uint16 mod) {
  return {(mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0};
}

// The character an SDL keycode stands for; 0 for the keycodes of keys without one.
char32_t layout_character(SDL_Keycode sym) {
  // SDL gives a key without a character a keycode with SDLK_SCANCODE_MASK set. Any other keycode
  // is the character's code point, so SDLK_a gives 'a'.
  return (sym & SDLK_SCANCODE_MASK) != 0 ? 0 : static_cast<char32_t>(sym);
}

}  // namespace

PcKey pc_key(SDL_Scancode s) {
  // SDL numbers the letters A to Z one after another, so the offset is the letter's index, from 0
  // for A to 25 for Z.
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return services::letter_key(s - SDL_SCANCODE_A);
  // SDL orders the digit row 1 to 9 and then 0. Adding one to the offset and taking it mod 10
  // gives the digit: SDL_SCANCODE_1 gives 1, and SDL_SCANCODE_0, at offset 9, gives 10 % 10 = 0.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return services::digit_key((s - SDL_SCANCODE_1 + 1) % 10);
  // F1 to F10 run in order; the +1 makes F1 number 1.
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return services::function_key(s - SDL_SCANCODE_F1 + 1);
  // The keypad digits follow the digit row's order, 1 to 9 and then 0, so the same mod-10 step
  // applies.
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_0)
    return services::keypad_digit_key((s - SDL_SCANCODE_KP_1 + 1) % 10);
  // Every other key is a linear search of kPlaces, where several scancodes can share one PcKey
  // (both Return keys give enter). A scancode that is not listed gives PcKey::none.
  for (const auto& [scancode, key] : kPlaces)
    if (scancode == s) return key;
  return PcKey::none;
}

// Only these three event types reach keyboard_, so any SDL event may be passed in. A key-down
// carries the physical key, the modifiers and the layout's character together. A key-up carries
// only the modifiers, and text input carries SDL's UTF-8 text as it stands.
void SdlKeyTranslator::handle(const SDL_Event& event, services::PlatformEvents& out) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      keyboard_.key_down(pc_key(key.scancode), modifiers(key.mod), layout_character(key.sym), out);
      break;
    }
    case SDL_KEYUP:
      keyboard_.key_up(modifiers(event.key.keysym.mod), out);
      break;
    case SDL_TEXTINPUT:
      keyboard_.text_typed(event.text.text, out);
      break;
    default:
      break;
  }
}

// Called between batches of events, so anything keyboard_ still holds back after the last event is
// reported.
void SdlKeyTranslator::flush(services::PlatformEvents& out) {
  keyboard_.flush(out);
}

}  // namespace sdl2_platform
