// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's key translation, fed with KeyboardEvent code and key strings as Chromium gives them.
#include <gtest/gtest.h>

#include <vector>

#include "linecanvas/linecanvas.h"
#include "tonecanvas/tonecanvas.h"
#include "web_platform/web_keys.h"

using web_platform::KeyModifiers;
using web_platform::KeyReport;
using web_platform::translate_key;

namespace {

using Kind = KeyReport::Kind;

// One row of the table: the browser's code and key strings with the modifiers held, the kind of
// report expected, the character and scan code that a typed report must carry, and whether the
// page keeps the key from the browser.
struct Case {
  const char* code;
  const char* key;
  KeyModifiers modifiers;
  Kind kind;
  std::uint8_t character;
  std::uint8_t scan_code;
  bool program_key;
};

// The three modifier flags in field order: kShift sets only the third, kCtrl only the first, kAlt
// only the second.
constexpr KeyModifiers kNone{};
constexpr KeyModifiers kShift{false, false, true};
constexpr KeyModifiers kCtrl{true, false, false};
constexpr KeyModifiers kAlt{false, true, false};

// The keys of both programs: the page keeps a program's own keys from the browser.
std::vector<services::ProgramKey> both_programs_keys() {
  // Tonecanvas's keys first, then linecanvas's, so a case counts as a program key when either
  // program has it.
  std::vector<services::ProgramKey> keys(std::begin(tonecanvas::kKeys), std::end(tonecanvas::kKeys));
  keys.insert(keys.end(), std::begin(linecanvas::kKeys), std::end(linecanvas::kKeys));
  return keys;
}

TEST(WebKeys, TranslatesAsTheDesktopDoes) {
  // Under Ctrl a Latin letter gives its place in the alphabet: 'r' is the 18th letter, so Ctrl+R
  // types 18, and Ctrl+W types 23. With no Latin letter on the key, KeyQ's place gives 17.
  // Ctrl+Enter types 10 where Enter alone types 13.
  const Case cases[] = {
      // The programs' keys, kept from the browser.
      {"Space", " ", kNone, Kind::typed, ' ', 57, true},
      {"Enter", "Enter", kNone, Kind::typed, 13, 28, true},
      {"NumpadEnter", "Enter", kNone, Kind::typed, 13, 28, true},
      {"Escape", "Escape", kNone, Kind::typed, 27, 1, true},
      {"ArrowUp", "ArrowUp", kNone, Kind::typed, 0, 72, true},
      {"ArrowLeft", "ArrowLeft", kShift, Kind::typed, 0, 75, true},
      {"Period", ".", kNone, Kind::typed, '.', 52, true},
      {"Digit0", "0", kNone, Kind::typed, '0', 11, true},
      {"Equal", "+", kShift, Kind::typed, '+', 13, true},  // '+' on a US layout
      {"NumpadAdd", "+", kNone, Kind::typed, '+', 78, true},
      {"Minus", "-", kNone, Kind::typed, '-', 12, true},
      // Layout-aware characters: the key's place gives the scan code, the layout the character.
      {"KeyQ", "a", kNone, Kind::typed, 'a', 16, false},  // AZERTY
      {"KeyA", "A", kShift, Kind::typed, 'A', 30, false},
      {"Digit7", "è", kNone, Kind::typed, 0x8A, 8, false},  // code page 437
      {"KeyE", "€", kNone, Kind::down, 0, 0, false},        // outside the character set
      {"BracketLeft", "Dead", kNone, Kind::down, 0, 0, false},
      // The pad: digits with NumLock on, cursor keys with it off.
      {"Numpad7", "7", kNone, Kind::typed, '7', 71, false},
      {"Numpad7", "Home", kNone, Kind::typed, 0, 71, false},
      {"NumpadDecimal", "Delete", kNone, Kind::typed, 0, 83, false},
      // Keys without a character, and the browser's own: reported, never kept from it.
      {"F1", "F1", kNone, Kind::typed, 0, 59, false},
      {"F10", "F10", kNone, Kind::typed, 0, 68, false},
      {"F5", "F5", kNone, Kind::typed, 0, 63, false},
      {"F12", "F12", kNone, Kind::typed, 0, 88, false},
      {"F11", "F11", kNone, Kind::none, 0, 0, false},
      {"Tab", "Tab", kNone, Kind::typed, 9, 15, false},
      {"Tab", "Tab", kShift, Kind::typed, 0, 15, false},
      {"Backspace", "Backspace", kCtrl, Kind::typed, 127, 14, false},
      {"Enter", "Enter", kCtrl, Kind::typed, 10, 28, false},
      // Ctrl and Alt.
      {"KeyR", "r", kCtrl, Kind::typed, 18, 19, false},
      {"KeyW", "w", kCtrl, Kind::typed, 23, 17, false},
      {"KeyQ", "й", kCtrl, Kind::typed, 17, 16, false},  // no Latin letter: the key's place
      {"Digit1", "1", kCtrl, Kind::down, 0, 0, false},
      {"KeyX", "x", kAlt, Kind::typed, 0, 45, false},
      {"Pause", "Pause", kCtrl, Kind::ctrl_break, 0, 0, true},
      {"Pause", "Cancel", kCtrl, Kind::ctrl_break, 0, 0, true},
      {"Pause", "Pause", kNone, Kind::down, 0, 0, false},
      {"ShiftLeft", "Shift", kShift, Kind::down, 0, 0, false},
      {"CapsLock", "CapsLock", kNone, Kind::down, 0, 0, false},
  };
  for (const Case& c : cases) {
    const KeyReport r = translate_key(c.code, c.key, c.modifiers, both_programs_keys());
    // The trace is set before the expectations, so every failure below names the code and key of
    // its row.
    SCOPED_TRACE(std::string(c.code) + " " + c.key);
    EXPECT_EQ(r.kind, c.kind);
    // Only typed reports carry a key; the zeros in the down, none and ctrl_break rows are never
    // compared.
    if (c.kind == Kind::typed) {
      EXPECT_EQ(r.key, (services::KeyEvent{c.character, c.scan_code}));
    }
    // Checked for every kind, so both ctrl_break rows must come back kept and every down or none
    // row must not.
    EXPECT_EQ(r.program_key, c.program_key);
  }
}

// Each page passes only its own program's list, so a key that one program acts on, such as the
// full stop or Escape, is kept on that page alone.
TEST(WebKeys, EachPageKeepsOnlyItsOwnProgramsKeys) {
  const auto kept = [](std::span<const services::ProgramKey> keys, const char* code, const char* key,
                       KeyModifiers modifiers = kNone) {
    return translate_key(code, key, modifiers, keys).program_key;
  };
  EXPECT_TRUE(kept(tonecanvas::kKeys, "Period", "."));
  // With NumLock off the browser reports the pad's 8 as the key ArrowUp, and that matches
  // tonecanvas's up key.
  EXPECT_TRUE(kept(tonecanvas::kKeys, "Numpad8", "ArrowUp"));  // the pad's 8 is the program's up arrow too
  EXPECT_FALSE(kept(tonecanvas::kKeys, "NumpadAdd", "+"));
  EXPECT_FALSE(kept(tonecanvas::kKeys, "Escape", "Escape"));
  EXPECT_TRUE(kept(linecanvas::kKeys, "NumpadAdd", "+"));
  EXPECT_TRUE(kept(linecanvas::kKeys, "Escape", "Escape"));
  EXPECT_FALSE(kept(linecanvas::kKeys, "Period", "."));
  EXPECT_FALSE(kept(linecanvas::kKeys, "ArrowUp", "ArrowUp"));
  // Ctrl+Break is checked against each list on its own, so it is kept whatever a page's list
  // holds.
  for (const auto keys : {std::span<const services::ProgramKey>(tonecanvas::kKeys),
                          std::span<const services::ProgramKey>(linecanvas::kKeys)})
    EXPECT_TRUE(kept(keys, "Pause", "Cancel", kCtrl));  // Ctrl+Break is the machine's, on every page
}

TEST(WebKeys, PlacesOfTheBrowsersKeyNames) {
  using services::PcKey;
  // Codes pc_key does not know, a bare "Key" and "Unidentified" among them, give PcKey::none; "Fn"
  // gives the layout-shift place.
  const std::pair<const char*, PcKey> places[] = {
      {"KeyA", PcKey::a},
      {"KeyZ", PcKey::z},
      {"Digit1", PcKey::digit_1},
      {"Digit0", PcKey::digit_0},
      {"F1", PcKey::f1},
      {"F10", PcKey::f10},
      {"F12", PcKey::f12},
      {"Numpad0", PcKey::keypad_0},
      {"Numpad5", PcKey::keypad_5},
      {"Numpad9", PcKey::keypad_9},
      {"NumpadDecimal", PcKey::keypad_point},
      {"NumpadEnter", PcKey::keypad_enter},
      {"ArrowUp", PcKey::up},
      {"Delete", PcKey::delete_key},
      {"OSLeft", PcKey::left_windows},
      {"IntlBackslash", PcKey::extra_backslash},
      {"F13", PcKey::none},
      {"Key", PcKey::none},
      {"Fn", PcKey::layout_shift},
      {"Unidentified", PcKey::none},
  };
  for (const auto& [code, place] : places) EXPECT_EQ(web_platform::pc_key(code), place) << code;
}

TEST(WebKeys, ProgramKeysForThePage) {
  // The actions hold a quotation mark and a backslash, which the JSON must escape; '+' comes out
  // as its code, 43.
  const services::ProgramKey keys[] = {{"up", {0, 72}, "up \"more\""}, {"+", {'+', 13}, "a\\b"}};
  EXPECT_EQ(web_platform::program_keys_json(keys),
            R"([{"name":"up","character":0,"scan_code":72,"action":"up \"more\""},)"
            R"({"name":"+","character":43,"scan_code":13,"action":"a\\b"}])");
  // An empty list gives an empty array.
  EXPECT_EQ(web_platform::program_keys_json({}), "[]");
}

}  // namespace
