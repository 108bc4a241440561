// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard's events as the machine keeps them: a key event (the character and the PC scan code), what a
// backend reports as data (InputEvent), and the PC scan codes the programs, the backends and the renderer
// name. It belongs with the keyboard (keyboard.h); the seam (platform.h) passes key events.
#pragma once

#include <cstdint>

namespace services {

// One key event for the keyboard buffer: the character the user's layout typed (0 for none) and the
// PC scan code of the key.
struct KeyEvent {
  std::uint8_t character = 0;
  std::uint8_t scan_code = 0;
  bool operator==(const KeyEvent&) const = default;
};

// One thing a backend reports to the machine (PlatformEvents), as data: a key event, a modifier going down
// alone, Ctrl+Break, or a quit request. Backends that script or record input (the virtual one, the
// renderer's key list, a session recipe) carry it in this form.
struct InputEvent {
  enum class Kind { key, modifier, ctrl_break, quit };
  Kind kind = Kind::key;
  KeyEvent key{};  // for Kind::key
  bool operator==(const InputEvent&) const = default;

  static constexpr InputEvent typed(KeyEvent k) { return {Kind::key, k}; }
  static constexpr InputEvent typed(char c) { return {Kind::key, {static_cast<std::uint8_t>(c), 0}}; }
  static constexpr InputEvent modifier() { return {Kind::modifier, {}}; }      // Shift, Ctrl or Alt alone
  static constexpr InputEvent ctrl_break() { return {Kind::ctrl_break, {}}; }  // Ctrl+Break
  static constexpr InputEvent quit() { return {Kind::quit, {}}; }              // e.g. the window was closed
};

// PC scan codes of the keys the programs, the backends and the renderer name. The numeric pad shares
// 71..83 with the cursor and editing keys (7 Home, 8 Up, 9 PgUp, 4 Left, 6 Right, 1 End, 2 Down, 3 PgDn,
// 0 Ins, . Del); its 5 is kKeypadCentre.
namespace scan_code {
inline constexpr std::uint8_t kEscape = 1;
inline constexpr std::uint8_t kDigit1 = 2;  // 1..9 are 2..10, 0 is 11
inline constexpr std::uint8_t kDigit0 = 11;
inline constexpr std::uint8_t kMinus = 12;
inline constexpr std::uint8_t kEquals = 13;
inline constexpr std::uint8_t kBackspace = 14;
inline constexpr std::uint8_t kTab = 15;
inline constexpr std::uint8_t kLeftBracket = 26;
inline constexpr std::uint8_t kRightBracket = 27;
inline constexpr std::uint8_t kEnter = 28;
inline constexpr std::uint8_t kCtrl = 29;
inline constexpr std::uint8_t kSemicolon = 39;
inline constexpr std::uint8_t kApostrophe = 40;
inline constexpr std::uint8_t kBackquote = 41;
inline constexpr std::uint8_t kLeftShift = 42;
inline constexpr std::uint8_t kBackslash = 43;
inline constexpr std::uint8_t kComma = 51;
inline constexpr std::uint8_t kPeriod = 52;
inline constexpr std::uint8_t kSlash = 53;
inline constexpr std::uint8_t kRightShift = 54;
inline constexpr std::uint8_t kKeypadStar = 55;
inline constexpr std::uint8_t kAlt = 56;
inline constexpr std::uint8_t kSpace = 57;
inline constexpr std::uint8_t kCapsLock = 58;
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kNumLock = 69;
inline constexpr std::uint8_t kScrollLock = 70;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kKeypadMinus = 74;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kKeypadCentre = 76;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kKeypadPlus = 78;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kExtraBackslash = 86;  // the key beside left Shift on ISO keyboards
inline constexpr std::uint8_t kF11 = 87;
inline constexpr std::uint8_t kF12 = 88;
inline constexpr std::uint8_t kLeftWindows = 91;
inline constexpr std::uint8_t kRightWindows = 92;
inline constexpr std::uint8_t kMenu = 93;
}  // namespace scan_code

}  // namespace services
