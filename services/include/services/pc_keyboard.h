// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard: what a backend knows of a key (where it sits, the modifiers held, the text the user's
// layout typed) turned into what the machine's keyboard reports: key events with a character code and a
// PC scan code, keys that only go down, and Ctrl+Break. A backend maps its own names for the keys' places to
// PcKey (a position table) and calls PcKeyboard; the rules are here, once for every backend.
// Depends on the seam (platform.h) and the character set (code_page.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "services/platform.h"

namespace services {

// A key's place on the PC keyboard, named after the US legends: its set-1 scan code, or for a key the
// keyboard sends with a prefix byte (the grey keys of the 101-key keyboard) 0x80 above the key whose code it
// shares, so that grey Up is told from the numeric pad's 8 and keypad Enter from Enter.
// clang-format off
enum class PcKey : std::uint8_t {
  none = 0,  // a key the PC keyboard lacks (media keys and the like): it can only type text
  escape = 1,
  digit_1 = 2, digit_2, digit_3, digit_4, digit_5, digit_6, digit_7, digit_8, digit_9, digit_0,
  minus = 12,
  equals = 13,
  backspace = 14,
  tab = 15,
  q = 16, w, e, r, t, y, u, i, o, p,
  left_bracket = 26,
  right_bracket = 27,
  enter = 28,
  left_ctrl = 29,
  a = 30, s, d, f, g, h, j, k, l,
  semicolon = 39,
  apostrophe = 40,
  backquote = 41,
  left_shift = 42,
  backslash = 43,
  z = 44, x, c, v, b, n, m,
  comma = 51,
  period = 52,
  slash = 53,
  right_shift = 54,
  keypad_star = 55,
  left_alt = 56,
  space = 57,
  caps_lock = 58,
  f1 = 59, f2, f3, f4, f5, f6, f7, f8, f9, f10,
  num_lock = 69,
  scroll_lock = 70,
  keypad_7 = 71, keypad_8, keypad_9, keypad_minus, keypad_4, keypad_5, keypad_6, keypad_plus, keypad_1,
  keypad_2, keypad_3, keypad_0, keypad_point,
  extra_backslash = 86,  // beside left Shift on ISO keyboards
  f11 = 87,
  f12 = 88,
  // The keys sent with a prefix byte.
  layout_shift = 0x80,  // a shift key of the layout's own (AltGr, Fn) that has no place of its own here
  keypad_enter = 0x80 + 28,
  right_ctrl = 0x80 + 29,
  keypad_slash = 0x80 + 53,
  print_screen = 0x80 + 55,
  right_alt = 0x80 + 56,
  pause = 0x80 + 69,
  home = 0x80 + 71, up, page_up,
  left = 0x80 + 75,
  right = 0x80 + 77,
  end = 0x80 + 79, down, page_down, insert, delete_key,
  left_windows = 0x80 + 91,
  right_windows = 0x80 + 92,
  menu = 0x80 + 93,
};
// clang-format on

// The PC scan code of a key, 0 for none.
constexpr std::uint8_t pc_scan_code(PcKey key) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(key) & 0x7F);
}

// Helpers for position tables whose names run in order. letter_key: 0 is A, 25 Z; digit_key: 0..9;
// function_key: 1..12; keypad_digit_key: 0..9.
PcKey letter_key(int index);
PcKey digit_key(int digit);
PcKey function_key(int number);
PcKey keypad_digit_key(int digit);

// The modifier keys held as a key goes down or comes up.
struct KeyModifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// One keyboard's translation, fed in the order the backend learns things. A backend that gets a key and its
// text apart (SDL) calls key_down, then text_typed as the text comes, and flush when nothing more is on its
// way; one that gets them together (the browser) calls key_down, character_typed and flush in one go.
// Key repeats of a held key come as key_down too, and count as keys of their own.
class PcKeyboard {
 public:
  // A key went down. `layout_character`: what the user's layout puts on the key without modifiers, 0 when
  // unknown; only Ctrl combinations read it (Ctrl+A is 1 wherever the layout puts the A).
  void key_down(PcKey key, KeyModifiers held, char32_t layout_character, PlatformEvents& out);
  void key_up(KeyModifiers held, PlatformEvents& out);
  // Text the layout typed, as UTF-8: for the key that went down last, or on its own (an input method).
  void text_typed(std::string_view utf8, PlatformEvents& out);
  void character_typed(char32_t character, PlatformEvents& out);
  // Nothing more is on its way for now: a key still waiting for its text is reported without it.
  void flush(PlatformEvents& out);

 private:
  // A key that may type text: it waits here for the text that belongs to it.
  struct PendingKey {
    std::uint8_t scan_code;
    bool keypad;  // without text (NumLock off) a key of the numeric pad is a cursor or editing key
  };

  std::optional<PendingKey> pending_;
  // The scan code of a key that went down without its text, for text an input method sends late.
  std::uint8_t late_text_scan_code_ = 0;
  KeyModifiers held_{};  // as of the latest key going down or up
};

}  // namespace services
