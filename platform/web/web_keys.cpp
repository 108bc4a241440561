#include "web_platform/web_keys.h"

#include "services/code_page.h"

#include <array>

namespace web_platform {

using services::KeyEvent;
namespace scan = services::scan_code;

namespace {

struct NamedCode {
  std::string_view code;
  std::uint8_t scan;
};

// KeyboardEvent.code names a key by its place on a US keyboard.
constexpr std::array kCodes = {
    NamedCode{"Escape", scan::kEscape},
    NamedCode{"Minus", 12},
    NamedCode{"Equal", 13},
    NamedCode{"Backspace", 14},
    NamedCode{"Tab", 15},
    NamedCode{"BracketLeft", 26},
    NamedCode{"BracketRight", 27},
    NamedCode{"Enter", scan::kEnter},
    NamedCode{"NumpadEnter", scan::kEnter},
    NamedCode{"ControlLeft", 29},
    NamedCode{"ControlRight", 29},
    NamedCode{"Semicolon", 39},
    NamedCode{"Quote", 40},
    NamedCode{"Backquote", 41},
    NamedCode{"ShiftLeft", 42},
    NamedCode{"Backslash", 43},
    NamedCode{"Comma", scan::kComma},
    NamedCode{"Period", 52},
    NamedCode{"Slash", 53},
    NamedCode{"NumpadDivide", 53},
    NamedCode{"ShiftRight", 54},
    NamedCode{"NumpadMultiply", 55},
    NamedCode{"PrintScreen", 55},
    NamedCode{"AltLeft", 56},
    NamedCode{"AltRight", 56},
    NamedCode{"Space", scan::kSpace},
    NamedCode{"CapsLock", 58},
    NamedCode{"NumLock", 69},
    NamedCode{"ScrollLock", 70},
    NamedCode{"Home", scan::kHome},
    NamedCode{"ArrowUp", scan::kUp},
    NamedCode{"PageUp", scan::kPageUp},
    NamedCode{"NumpadSubtract", 74},
    NamedCode{"ArrowLeft", scan::kLeft},
    NamedCode{"ArrowRight", scan::kRight},
    NamedCode{"NumpadAdd", 78},
    NamedCode{"End", scan::kEnd},
    NamedCode{"ArrowDown", scan::kDown},
    NamedCode{"PageDown", scan::kPageDown},
    NamedCode{"Insert", scan::kInsert},
    NamedCode{"Delete", scan::kDelete},
    NamedCode{"NumpadDecimal", scan::kDelete},
    NamedCode{"IntlBackslash", 86},
    NamedCode{"F11", 87},
    NamedCode{"F12", 88},
    NamedCode{"MetaLeft", 91},
    NamedCode{"MetaRight", 92},
    NamedCode{"ContextMenu", 93},
    // The numeric pad: 7 8 9 - 4 5 6 + 1 2 3 0 . are 71..83.
    NamedCode{"Numpad7", 71},
    NamedCode{"Numpad8", 72},
    NamedCode{"Numpad9", 73},
    NamedCode{"Numpad4", 75},
    NamedCode{"Numpad5", 76},
    NamedCode{"Numpad6", 77},
    NamedCode{"Numpad1", 79},
    NamedCode{"Numpad2", 80},
    NamedCode{"Numpad3", 81},
    NamedCode{"Numpad0", 82},
};

// The one character a key string stands for, or 0 when it names a key ("Enter", "Dead", "Unidentified").
char32_t single_character(std::string_view utf8) {
  if (utf8.empty()) return 0;
  const auto byte = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0x80) {
    return 0;
  }
  if (utf8.size() != length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return value;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool is_key_without_character(std::string_view code) {
  if (code.size() >= 2 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') return true;  // F1..F12
  for (std::string_view c : {"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp",
                             "PageDown", "Insert", "Delete"})
    if (code == c) return true;
  return false;
}

bool is_shift_or_lock_key(std::string_view code) {
  for (std::string_view c : {"ControlLeft", "ControlRight", "ShiftLeft", "ShiftRight", "AltLeft", "AltRight",
                             "MetaLeft", "MetaRight", "OSLeft", "OSRight", "CapsLock", "NumLock",
                             "ScrollLock", "PrintScreen", "Fn", "AltGraph"})
    if (code == c) return true;
  return false;
}

// Ctrl with a letter gives its control code (Ctrl+A 1 .. Ctrl+Z 26), as does Ctrl with [ \ ] (27 28 29).
// The letter is the one the layout puts on the key, or the key's place when the layout has no Latin letter.
std::uint8_t control_code(std::string_view code, char32_t typed) {
  if (typed >= 'a' && typed <= 'z') return static_cast<std::uint8_t>(typed - 'a' + 1);
  if (typed >= 'A' && typed <= 'Z') return static_cast<std::uint8_t>(typed - 'A' + 1);
  if (typed == '[') return 27;
  if (typed == '\\') return 28;
  if (typed == ']') return 29;
  if (typed != 0 && typed < 128) return 0;  // a Latin layout key that is no letter
  if (code.size() == 4 && starts_with(code, "Key") && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<std::uint8_t>(code[3] - 'A' + 1);
  return 0;
}

// The keys the programs act on: the page keeps the browser from acting on them too (scrolling on SPACE and
// the arrows, finding on '.').
bool is_program_key(const KeyReport& report) {
  if (report.kind == KeyReport::Kind::ctrl_break) return true;
  if (report.kind != KeyReport::Kind::typed) return false;
  const KeyEvent k = report.key;
  switch (k.character) {
    case 0:
      return k.scan_code == scan::kUp || k.scan_code == scan::kDown || k.scan_code == scan::kLeft ||
             k.scan_code == scan::kRight;
    case ' ':
    case 13:
    case 27:
    case '+':
    case '-':
    case '.':
    case '0':
      return true;
    default:
      return false;
  }
}

KeyReport typed(std::uint8_t character, std::uint8_t scan_code) {
  return {KeyReport::Kind::typed, {character, scan_code}, false};
}

KeyReport report_for(std::string_view code, std::string_view key, KeyModifiers m) {
  const std::uint8_t scan_code = pc_scan_code(code);
  if (code == "Pause" || key == "Pause" || key == "Cancel") {
    // Ctrl+Pause is today's Ctrl+Break. Pause alone only goes down: it leaves no key for the program.
    return {m.ctrl ? KeyReport::Kind::ctrl_break : KeyReport::Kind::down, {}, false};
  }
  if (code == "F11") return {};  // fullscreen belongs to the browser
  if (is_shift_or_lock_key(code)) return {KeyReport::Kind::down, {}, false};
  if (code == "Enter" || code == "NumpadEnter") return typed(m.ctrl ? 10 : 13, scan_code);
  if (code == "Escape") return typed(27, scan_code);
  if (code == "Backspace") return typed(m.ctrl ? 127 : 8, scan_code);
  if (code == "Tab") return typed(m.shift ? 0 : 9, scan_code);  // Shift+Tab: back tab, no character
  if (is_key_without_character(code)) return typed(0, scan_code);
  const char32_t character = single_character(key);
  if (m.alt) {
    // The layout's character is ignored while Alt is held: the key counts by its place alone.
    if (scan_code != 0) return typed(0, scan_code);
    return {KeyReport::Kind::down, {}, false};
  }
  if (m.ctrl) {
    if (const std::uint8_t c = control_code(code, character); c != 0) return typed(c, scan_code);
    return {KeyReport::Kind::down, {}, false};
  }
  if (character == 0) {
    // The pad with NumLock off gives its cursor and editing keys; anything else (a dead key, a key the
    // browser cannot name) only goes down.
    if (starts_with(code, "Numpad") && scan_code != 0) return typed(0, scan_code);
    return {KeyReport::Kind::down, {}, false};
  }
  const std::uint8_t cp = services::code_page_437(character);
  if (cp == 0) return {KeyReport::Kind::down, {}, false};  // nothing the character set can show
  return typed(cp, scan_code);
}

}  // namespace

std::uint8_t pc_scan_code(std::string_view code) {
  // Letters in alphabetical order.
  static constexpr std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (code.size() == 4 && starts_with(code, "Key") && code[3] >= 'A' && code[3] <= 'Z')
    return kLetters[code[3] - 'A'];
  if (code.size() == 6 && starts_with(code, "Digit") && code[5] >= '0' && code[5] <= '9')
    return static_cast<std::uint8_t>(code[5] == '0' ? 11 : 2 + (code[5] - '1'));
  if (code.size() == 2 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9')
    return static_cast<std::uint8_t>(scan::kF1 + (code[1] - '1'));
  if (code == "F10") return scan::kF1 + 9;
  for (const NamedCode& named : kCodes)
    if (named.code == code) return named.scan;
  return 0;
}

KeyReport translate_key(std::string_view code, std::string_view key, KeyModifiers modifiers) {
  KeyReport report = report_for(code, key, modifiers);
  report.program_key = is_program_key(report);
  return report;
}

}  // namespace web_platform
