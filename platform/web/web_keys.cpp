// SPDX-License-Identifier: GPL-2.0-or-later
#include "web_platform/web_keys.h"

#include <cstdio>

#include "services/code_page.h"

namespace web_platform {

using services::PcKey;

namespace {

// One row of kPlaces, matching a KeyboardEvent.code name to the PcKey it stands for; several names
// may share one PcKey ("AltGraph" and "Fn", "MetaLeft" and "OSLeft").
struct Place {
  std::string_view code;
  PcKey key;
};

// KeyboardEvent.code names a key by its place on a US keyboard. Letters, digits and function keys are
// worked out from their names.
constexpr Place kPlaces[] = {
    {"Escape", PcKey::escape},
    {"Minus", PcKey::minus},
    {"Equal", PcKey::equals},
    {"Backspace", PcKey::backspace},
    {"Tab", PcKey::tab},
    {"BracketLeft", PcKey::left_bracket},
    {"BracketRight", PcKey::right_bracket},
    {"Enter", PcKey::enter},
    {"ControlLeft", PcKey::left_ctrl},
    {"Semicolon", PcKey::semicolon},
    {"Quote", PcKey::apostrophe},
    {"Backquote", PcKey::backquote},
    {"ShiftLeft", PcKey::left_shift},
    {"Backslash", PcKey::backslash},
    {"Comma", PcKey::comma},
    {"Period", PcKey::period},
    {"Slash", PcKey::slash},
    {"ShiftRight", PcKey::right_shift},
    {"NumpadMultiply", PcKey::keypad_star},
    {"AltLeft", PcKey::left_alt},
    {"Space", PcKey::space},
    {"CapsLock", PcKey::caps_lock},
    {"NumLock", PcKey::num_lock},
    {"ScrollLock", PcKey::scroll_lock},
    {"NumpadSubtract", PcKey::keypad_minus},
    {"NumpadAdd", PcKey::keypad_plus},
    {"NumpadDecimal", PcKey::keypad_point},
    {"IntlBackslash", PcKey::extra_backslash},
    {"NumpadEnter", PcKey::keypad_enter},
    {"ControlRight", PcKey::right_ctrl},
    {"NumpadDivide", PcKey::keypad_slash},
    {"PrintScreen", PcKey::print_screen},
    {"AltRight", PcKey::right_alt},
    {"AltGraph", PcKey::layout_shift},
    {"Fn", PcKey::layout_shift},
    {"Pause", PcKey::pause},
    {"Home", PcKey::home},
    {"ArrowUp", PcKey::up},
    {"PageUp", PcKey::page_up},
    {"ArrowLeft", PcKey::left},
    {"ArrowRight", PcKey::right},
    {"End", PcKey::end},
    {"ArrowDown", PcKey::down},
    {"PageDown", PcKey::page_down},
    {"Insert", PcKey::insert},
    {"Delete", PcKey::delete_key},
    {"MetaLeft", PcKey::left_windows},
    {"OSLeft", PcKey::left_windows},
    {"MetaRight", PcKey::right_windows},
    {"OSRight", PcKey::right_windows},
    {"ContextMenu", PcKey::menu},
};

// The number a name ends with after `prefix` ("Digit7" 7, "F12" 12); -1 for none.
int numbered(std::string_view code, std::string_view prefix) {
  // The prefix must match and at least one character must follow it, so "F" alone gives -1, and
  // "Fn" gives -1 at its 'n', leaving it to the table.
  if (code.substr(0, prefix.size()) != prefix || code.size() == prefix.size()) return -1;
  int number = 0;
  for (const char c : code.substr(prefix.size())) {
    // Checking number before adding a digit caps the result at three digits: for "F1234", number
    // is 123 when the '4' comes, so the name is refused instead of growing further.
    if (c < '0' || c > '9' || number > 99) return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// Collects the one report of a keydown.
class Collector final : public services::PlatformEvents {
 public:
  // Each event overwrites report, so only the last one a keydown produces is kept; quit requests
  // are dropped.
  void key_typed(services::KeyEvent key) override { report = {KeyReport::Kind::typed, key, false}; }
  void key_down() override { report = {KeyReport::Kind::down, {}, false}; }
  void break_pressed() override { report = {KeyReport::Kind::ctrl_break, {}, false}; }
  void quit_requested() override {}

  KeyReport report;
};

// A JSON string: the text in quotes, with quotes, backslashes and control characters escaped.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

// A comma goes before every entry but the first, since json holds only "[" until one is written;
// two keys give [{...},{...}], and no keys give [].
std::string program_keys_json(std::span<const services::ProgramKey> keys) {
  std::string json = "[";
  for (const services::ProgramKey& k : keys) {
    if (json.size() > 1) json += ",";
    json += "{\"name\":" + json_string(k.name) + ",\"character\":" + std::to_string(k.key.character) +
            ",\"scan_code\":" + std::to_string(k.key.scan_code) + ",\"action\":" + json_string(k.action) +
            "}";
  }
  return json + "]";
}

PcKey pc_key(std::string_view code) {
  // Only "KeyA" to "KeyZ" count as letters, giving 0 to 25. The numbered names are tried before
  // the table, and a name like "NumpadAdd" fails numbered at its 'A' and is found in the table
  // instead.
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return services::letter_key(code[3] - 'A');
  if (const int digit = numbered(code, "Digit"); digit >= 0 && digit <= 9) return services::digit_key(digit);
  if (const int digit = numbered(code, "Numpad"); digit >= 0 && digit <= 9)
    return services::keypad_digit_key(digit);
  if (const int number = numbered(code, "F"); number >= 1 && number <= 12)
    return services::function_key(number);
  for (const Place& place : kPlaces)
    if (place.code == code) return place.key;
  return PcKey::none;
}

KeyReport translate_key(std::string_view code, std::string_view key, KeyModifiers modifiers,
                        std::span<const services::ProgramKey> program_keys) {
  if (code == "F11") return {};  // fullscreen belongs to the browser
  // Some browsers name Ctrl+Break by its key alone.
  const PcKey place = key == "Pause" || key == "Cancel" ? PcKey::pause : pc_key(code);
  // KeyboardEvent.key is the one character the key typed, or the name of a key that types none ("Enter").
  const char32_t typed = services::only_character(key);
  // A new keyboard for each keydown, so no state is carried from one event to the next; flush is
  // called before the collected report is read.
  Collector collector;
  services::PcKeyboard keyboard;
  keyboard.key_down(place, modifiers, typed, collector);
  // only_character gives 0 when key names a key rather than a character ("Enter"), and then no
  // character is typed.
  if (typed != 0) keyboard.character_typed(typed, collector);
  keyboard.flush(collector);
  KeyReport report = collector.report;
  // program_key marks a Ctrl+Break, or a typed key the program's list names; on_key_down returns
  // EM_TRUE for these and EM_FALSE for the rest.
  report.program_key = report.kind == KeyReport::Kind::ctrl_break ||
                       (report.kind == KeyReport::Kind::typed &&
                        services::find_program_key(program_keys, report.key) != nullptr);
  return report;
}

}  // namespace web_platform
