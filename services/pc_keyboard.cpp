// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/pc_keyboard.h"

#include <array>

#include "services/code_page.h"

namespace services {

namespace {

// What a key's place makes of it, before the layout and the modifiers have their say.
enum class Role {
  types_text,     // its character is the text the layout types with it
  keypad,         // as types_text; with no text (NumLock off) a cursor or editing key
  no_character,   // function, cursor and editing keys: NUL and the scan code
  shift_or_lock,  // only goes down: Shift, Ctrl, Alt, the Windows keys, the locks, Print Screen
  enter,
  escape,
  backspace,
  tab,
  pause,
};

Role role_of(PcKey key) {
  switch (key) {
    case PcKey::home:
    case PcKey::up:
    case PcKey::page_up:
    case PcKey::left:
    case PcKey::right:
    case PcKey::end:
    case PcKey::down:
    case PcKey::page_down:
    case PcKey::insert:
    case PcKey::delete_key:
    case PcKey::f11:
    case PcKey::f12:
      return Role::no_character;
    case PcKey::left_ctrl:
    case PcKey::right_ctrl:
    case PcKey::left_shift:
    case PcKey::right_shift:
    case PcKey::left_alt:
    case PcKey::right_alt:
    case PcKey::left_windows:
    case PcKey::right_windows:
    case PcKey::layout_shift:
    case PcKey::caps_lock:
    case PcKey::num_lock:
    case PcKey::scroll_lock:
    case PcKey::print_screen:
      return Role::shift_or_lock;
    case PcKey::enter:
    case PcKey::keypad_enter:
      return Role::enter;
    case PcKey::escape:
      return Role::escape;
    case PcKey::backspace:
      return Role::backspace;
    case PcKey::tab:
      return Role::tab;
    case PcKey::pause:
      return Role::pause;
    default:
      break;
  }
  const std::uint8_t code = pc_scan_code(key);
  if (key >= PcKey::f1 && key <= PcKey::f10) return Role::no_character;
  // The pad's digits and point; its - and + always type.
  if (key == static_cast<PcKey>(code) && key >= PcKey::keypad_7 && key <= PcKey::keypad_point &&
      key != PcKey::keypad_minus && key != PcKey::keypad_plus)
    return Role::keypad;
  return Role::types_text;
}

// The letters' places, A to Z: the set-1 codes follow the rows of the keyboard, not the alphabet.
constexpr std::array kLetters = {PcKey::a, PcKey::b, PcKey::c, PcKey::d, PcKey::e, PcKey::f, PcKey::g,
                                 PcKey::h, PcKey::i, PcKey::j, PcKey::k, PcKey::l, PcKey::m, PcKey::n,
                                 PcKey::o, PcKey::p, PcKey::q, PcKey::r, PcKey::s, PcKey::t, PcKey::u,
                                 PcKey::v, PcKey::w, PcKey::x, PcKey::y, PcKey::z};

// Ctrl with a letter gives its control code (Ctrl+A 1 .. Ctrl+Z 26), as does Ctrl with [ \ ] (27 28 29).
// The letter is the one the layout puts on the key, or the key's place when the layout has no Latin letter.
std::uint8_t control_code(PcKey key, char32_t layout_character) {
  const char32_t c = layout_character;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 1);
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A' + 1);
  if (c == '[') return 27;
  if (c == '\\') return 28;
  if (c == ']') return 29;
  if (c != 0 && c < 128) return 0;  // a Latin layout's key that is no letter
  for (std::size_t i = 0; i < kLetters.size(); ++i)
    if (kLetters[i] == key) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

}  // namespace

PcKey letter_key(int index) {
  return kLetters.at(static_cast<std::size_t>(index));
}

PcKey digit_key(int digit) {
  return digit == 0 ? PcKey::digit_0 : static_cast<PcKey>(static_cast<int>(PcKey::digit_1) + digit - 1);
}

PcKey function_key(int number) {
  if (number == 11) return PcKey::f11;
  if (number == 12) return PcKey::f12;
  return static_cast<PcKey>(static_cast<int>(PcKey::f1) + number - 1);
}

PcKey keypad_digit_key(int digit) {
  // The pad's rows from the top: 7 8 9, 4 5 6, 1 2 3, then 0.
  static constexpr std::array kDigits = {PcKey::keypad_0, PcKey::keypad_1, PcKey::keypad_2, PcKey::keypad_3,
                                         PcKey::keypad_4, PcKey::keypad_5, PcKey::keypad_6, PcKey::keypad_7,
                                         PcKey::keypad_8, PcKey::keypad_9};
  return kDigits.at(static_cast<std::size_t>(digit));
}

void PcKeyboard::key_down(PcKey key, KeyModifiers held, char32_t layout_character, PlatformEvents& out) {
  flush(out);
  held_ = held;
  late_text_scan_code_ = 0;
  const std::uint8_t scan = pc_scan_code(key);
  switch (role_of(key)) {
    case Role::pause:
      // Ctrl+Pause is today's Ctrl+Break. Pause alone only goes down: it leaves no key for the program.
      if (held.ctrl)
        out.break_pressed();
      else
        out.key_down();
      return;
    case Role::shift_or_lock:
      out.key_down();
      return;
    case Role::enter:
      out.key_typed({static_cast<std::uint8_t>(held.ctrl ? 10 : 13), scan});
      return;
    case Role::escape:
      out.key_typed({27, scan});
      return;
    case Role::backspace:
      out.key_typed({static_cast<std::uint8_t>(held.ctrl ? 127 : 8), scan});
      return;
    case Role::tab:
      out.key_typed({static_cast<std::uint8_t>(held.shift ? 0 : 9), scan});  // Shift+Tab: back tab
      return;
    case Role::no_character:
      out.key_typed({0, scan});
      return;
    case Role::types_text:
    case Role::keypad:
      break;
  }
  if (held.alt) {
    // The layout's text is ignored while Alt is held: the key counts by its place alone.
    if (scan != 0)
      out.key_typed({0, scan});
    else
      out.key_down();
    return;
  }
  if (held.ctrl) {
    // No text comes with Ctrl; only letters (and [ \ ]) have a code for it.
    if (const std::uint8_t code = control_code(key, layout_character); code != 0)
      out.key_typed({code, scan});
    else
      out.key_down();
    return;
  }
  pending_ = PendingKey{scan, role_of(key) == Role::keypad};
}

void PcKeyboard::key_up(KeyModifiers held, PlatformEvents& out) {
  flush(out);
  held_ = held;
}

void PcKeyboard::text_typed(std::string_view utf8, PlatformEvents& out) {
  while (!utf8.empty()) character_typed(take_code_point(utf8), out);
}

void PcKeyboard::character_typed(char32_t character, PlatformEvents& out) {
  if (held_.ctrl || held_.alt) return;
  const std::uint8_t code = code_page_437(character);
  if (code == 0) return;  // nothing the character set can show
  std::uint8_t scan = 0;
  if (pending_) {
    scan = pending_->scan_code;
    pending_.reset();
  } else if (late_text_scan_code_ != 0) {
    scan = late_text_scan_code_;
    late_text_scan_code_ = 0;
  }
  out.key_typed({code, scan});
}

void PcKeyboard::flush(PlatformEvents& out) {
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

}  // namespace services
