// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard's rules, fed with what a backend knows of each key: its place, the modifiers held, the
// character the layout puts on it and the text it typed. The backends' own tests check only their tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/code_page.h"
#include "services/pc_keyboard.h"

using services::KeyEvent;
using services::KeyModifiers;
using services::PcKey;

namespace {

// Writes every report as a word: "k43/13" for a key event (character/scan code), "down", "break".
class Recorder final : public services::PlatformEvents {
 public:
  // Each report is one word, such as "k43/13" for '+' typed on the '=' key with Shift; a character
  // of 0 with a nonzero scan code is how cursor, editing and function keys come out, as in
  // "k0/72".
  void key_typed(KeyEvent key) override {
    add("k" + std::to_string(key.character) + "/" + std::to_string(key.scan_code));
  }
  // Logged for a press that types nothing of its own. The cases below expect it for modifiers,
  // locks, Ctrl+digit and Alt with a key the PC lacks, and for a key whose text never came before
  // the flush.
  void key_down() override { add("down"); }
  void break_pressed() override { add("break"); }
  // Logged like the others, although no case below expects "quit".
  void quit_requested() override { add("quit"); }
  std::string log;

 private:
  // Puts a space only between words, so a run with no reports leaves the log "", as the key-ups
  // case expects.
  void add(const std::string& word) { log += (log.empty() ? "" : " ") + word; }
};

// Each constant sets one of the three flags by position (Ctrl, Alt, Shift), and kNone sets none.
// The cases hand these over with each key down and key up.
constexpr KeyModifiers kNone{};
constexpr KeyModifiers kCtrl{true, false, false};
constexpr KeyModifiers kAlt{false, true, false};
constexpr KeyModifiers kShift{false, false, true};

// One call a backend makes. The kind picks which PcKeyboard method translate calls, and fields
// that kind does not use keep their defaults.
struct Step {
  enum Kind { kDown, kUp, kText, kFlush } kind;
  PcKey key = PcKey::none;
  KeyModifiers held{};
  char32_t layout_character = 0;
  const char* text = "";
};

// A layout_character of 0 stands for a layout that says nothing about the key; the "layout
// unknown" Ctrl case relies on it and still gets k3/46 from the key's place.
Step down(PcKey key, KeyModifiers held = kNone, char32_t layout_character = 0) {
  return {Step::kDown, key, held, layout_character};
}
// key_up takes only the modifiers held, so no key is recorded.
Step up(KeyModifiers held = kNone) {
  return {Step::kUp, PcKey::none, held};
}
// Only the text field is set; key, modifiers and layout character stay empty, so the keyboard sees
// text with no key behind it unless a key down came just before.
Step text(const char* t) {
  return {Step::kText, PcKey::none, kNone, 0, t};
}
Step flush() {
  return {Step::kFlush};
}

// Runs the steps and flushes at the end, as a backend does when its queue runs empty.
std::string translate(const std::vector<Step>& steps) {
  // A fresh keyboard for every case, so a pending key or dead key from one case cannot leak into
  // the next.
  services::PcKeyboard keyboard;
  Recorder out;
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kDown:
        keyboard.key_down(step.key, step.held, step.layout_character, out);
        break;
      case Step::kUp:
        keyboard.key_up(step.held, out);
        break;
      case Step::kText:
        keyboard.text_typed(step.text, out);
        break;
      case Step::kFlush:
        keyboard.flush(out);
        break;
    }
  }
  // This last flush settles a key that is still waiting for its text. Without it, "keypad minus
  // without text only goes down" would log nothing, since the down is reported only once no text
  // can follow.
  keyboard.flush(out);
  return out.log;
}

// expected is the Recorder's log for the whole run: words in the order reported, joined by single
// spaces.
struct Case {
  const char* name;
  std::vector<Step> steps;
  const char* expected;
};

TEST(PcKeyboard, TurnsKeysIntoKeyEventsMarksAndBreak) {
  const Case cases[] = {
      // Cursor keys: grey and keypad (NumLock off: no text) give the same NUL + scan code.
      {"grey up", {down(PcKey::up)}, "k0/72"},
      {"keypad up", {down(PcKey::keypad_8), flush()}, "k0/72"},
      {"grey down left right",
       {down(PcKey::down), down(PcKey::left), down(PcKey::right)},
       "k0/80 k0/75 k0/77"},
      {"keypad down left right",
       {down(PcKey::keypad_2), flush(), down(PcKey::keypad_4), flush(), down(PcKey::keypad_6), flush()},
       "k0/80 k0/75 k0/77"},
      {"keypad 5 and point with NumLock off",
       {down(PcKey::keypad_5), down(PcKey::keypad_point)},
       "k0/76 k0/83"},
      {"keypad 8 with NumLock", {down(PcKey::keypad_8), text("8")}, "k56/72"},
      {"editing keys",
       {down(PcKey::home), down(PcKey::end), down(PcKey::page_up), down(PcKey::page_down),
        down(PcKey::insert), down(PcKey::delete_key)},
       "k0/71 k0/79 k0/73 k0/81 k0/82 k0/83"},
      {"F1 F10 F11 F12",
       {down(PcKey::f1), down(services::function_key(10)), down(PcKey::f11), down(PcKey::f12)},
       "k0/59 k0/68 k0/87 k0/88"},
      // Keys with fixed codes.
      {"enter", {down(PcKey::enter)}, "k13/28"},
      {"keypad enter", {down(PcKey::keypad_enter)}, "k13/28"},
      {"escape backspace tab",
       {down(PcKey::escape), down(PcKey::backspace), down(PcKey::tab)},
       "k27/1 k8/14 k9/15"},
      {"shift tab", {down(PcKey::left_shift, kShift), down(PcKey::tab, kShift)}, "down k0/15"},
      {"ctrl enter and ctrl backspace",
       {down(PcKey::enter, kCtrl), down(PcKey::backspace, kCtrl)},
       "k10/28 k127/14"},
      // Characters come from the text the layout types, with the key's scan code.
      {"plus with shift",
       {down(PcKey::left_shift, kShift), down(PcKey::equals, kShift, '='), text("+")},
       "down k43/13"},
      {"keypad plus and minus",
       {down(PcKey::keypad_plus), text("+"), down(PcKey::keypad_minus), text("-")},
       "k43/78 k45/74"},
      {"keypad minus without text only goes down", {down(PcKey::keypad_minus)}, "down"},
      {"space full stop zero",
       {down(PcKey::space, kNone, ' '), text(" "), down(PcKey::period, kNone, '.'), text("."),
        down(PcKey::digit_0, kNone, '0'), text("0")},
       "k32/57 k46/52 k48/11"},
      {"another layout's letter on the same key", {down(PcKey::q, kNone, 'a'), text("a")}, "k97/16"},
      {"accented letter in the PC character set",
       {down(PcKey::digit_2, kNone, 0xE9), text("\xC3\xA9")},
       "k130/3"},
      {"a character the set lacks", {down(PcKey::e, kNone, 'e'), text("\xE2\x82\xAC")}, "down"},
      {"dead key, then its letter",
       {down(PcKey::apostrophe), flush(), up(), down(PcKey::e, kNone, 'e'), text("\xC3\xA9")},
       "down k130/18"},
      {"text an input method sends a pump later",
       {down(PcKey::a, kNone, 'a'), flush(), text("a")},
       "down k97/30"},
      {"text with no key", {text("xy")}, "k120/0 k121/0"},
      {"malformed text",
       {text("\xFF"
             "a\xC3")},
       "k97/0"},
      {"a key the PC lacks types its text", {down(PcKey::none), text("q")}, "k113/0"},
      // Control and Alt.
      {"ctrl+a and ctrl+z",
       {down(PcKey::left_ctrl, kCtrl), down(PcKey::a, kCtrl, 'a'), down(PcKey::z, kCtrl, 'z')},
       "down k1/30 k26/44"},
      {"ctrl+letter by the layout's letter", {down(PcKey::q, kCtrl, 'A')}, "k1/16"},
      {"ctrl+letter of a non-Latin layout", {down(PcKey::c, kCtrl, 0x0441)}, "k3/46"},
      {"ctrl+letter with the layout unknown", {down(PcKey::c, kCtrl)}, "k3/46"},
      {"ctrl+brackets and backslash",
       {down(PcKey::left_bracket, kCtrl, '['), down(PcKey::backslash, kCtrl, '\\'),
        down(PcKey::right_bracket, kCtrl, ']')},
       "k27/26 k28/43 k29/27"},
      {"ctrl+digit", {down(PcKey::digit_5, kCtrl, '5')}, "down"},
      {"ctrl holds text back", {down(PcKey::digit_5, kCtrl, '5'), text("5")}, "down"},
      {"alt+x ignores the text",
       {down(PcKey::left_alt, kAlt), down(PcKey::x, kAlt, 'x'), text("x")},
       "down k0/45"},
      {"alt with a key the PC lacks", {down(PcKey::none, kAlt)}, "down"},
      {"AltGr types", {down(PcKey::layout_shift), down(PcKey::q, kNone, 'q'), text("@")}, "down k64/16"},
      {"ctrl+pause is break", {down(PcKey::left_ctrl, kCtrl), down(PcKey::pause, kCtrl)}, "down break"},
      {"pause alone", {down(PcKey::pause)}, "down"},
      {"modifiers and locks alone",
       {down(PcKey::right_shift), down(PcKey::right_alt), down(PcKey::caps_lock), down(PcKey::left_windows),
        down(PcKey::print_screen), down(PcKey::num_lock)},
       "down down down down down down"},
      {"key ups report nothing", {up(), up(kShift)}, ""},
      // Order and repeats.
      {"typed order kept",
       {down(PcKey::a, kNone, 'a'), text("a"), down(PcKey::up), down(PcKey::b, kNone, 'b'), text("b"), up(),
        down(PcKey::keypad_4), down(PcKey::c, kNone, 'c'), text("c")},
       "k97/30 k0/72 k98/48 k0/75 k99/46"},
      {"key repeat gives keys",
       {down(PcKey::m, kNone, 'm'), text("m"), down(PcKey::m, kNone, 'm'), text("m"), down(PcKey::up)},
       "k109/50 k109/50 k0/72"},
      {"shift repeat", {down(PcKey::left_shift, kShift), down(PcKey::left_shift, kShift)}, "down down"},
  };
  // The case name goes into the failure message, because one test holds every case.
  for (const Case& c : cases) EXPECT_EQ(translate(c.steps), c.expected) << c.name;
}

// Grey keys and their keypad twins share a scan code (up and keypad 8 give 72, delete and keypad
// point give 83). Keys with no PC place give 0.
TEST(PcKeyboard, ScanCodesOfThePlaces) {
  // The helper-built keys show the runs are not simple offsets: letter_key gives 30, 35 and 44 for
  // 0, 7 and 25, and function_key jumps from 68 at 10 to 88 at 12.
  const std::pair<PcKey, int> codes[] = {
      {PcKey::escape, 1},
      {services::digit_key(1), 2},
      {services::digit_key(0), 11},
      {services::letter_key(0), 30},
      {services::letter_key(7), 35},
      {services::letter_key(25), 44},
      {PcKey::enter, 28},
      {PcKey::keypad_enter, 28},
      {PcKey::space, 57},
      {services::function_key(1), 59},
      {services::function_key(10), 68},
      {services::function_key(12), 88},
      {services::keypad_digit_key(7), 71},
      {services::keypad_digit_key(5), 76},
      {services::keypad_digit_key(0), 82},
      {PcKey::up, 72},
      {PcKey::keypad_8, 72},
      {PcKey::delete_key, 83},
      {PcKey::keypad_point, 83},
      {PcKey::menu, 93},
      {PcKey::none, 0},
      {PcKey::layout_shift, 0},
  };
  // The key is printed as its enum number, since PcKey has no text form here.
  for (const auto& [key, code] : codes) EXPECT_EQ(services::pc_scan_code(key), code) << static_cast<int>(key);
}

// code_page_437 maps a Unicode character to its code page 437 byte: ASCII stays as it is, accented
// letters, box drawing and Greek go to 128–255, and characters the set lacks, as well as control
// characters such as newline and NUL, give 0.
TEST(CodePage, CodePage437) {
  struct Code {
    char32_t unicode;
    int code;
  };
  const Code codes[] = {{U'A', 65},       {U'~', 126},      {U'\u00C7', 128}, {U'\u00E9', 130},
                        {U'\u00FF', 152}, {U'\u00A3', 156}, {U'\u00F1', 164}, {U'\u00BF', 168},
                        {U'\u2591', 176}, {U'\u2588', 219}, {U'\u03B1', 224}, {U'\u00DF', 225},
                        {U'\u00B0', 248}, {U'\u00A0', 255}, {U'\u20AC', 0},   {U'\n', 0},
                        {U'\0', 0}};
  for (const Code& c : codes) EXPECT_EQ(services::code_page_437(c.unicode), c.code) << int(c.unicode);
}

// take_code_point reads one character from the front of a UTF-8 view and shortens it.
// only_character gives the character when the text is exactly one, and 0 when it is several or
// none.
TEST(CodePage, Utf8) {
  struct Text {
    const char* text;
    // Malformed bytes each become U+FFFD, so the five-byte lead sequence yields five of them, not
    // one.
    std::u32string characters;  // as take_code_point takes them, one after the other
    char32_t only;
  };
  const Text cases[] = {
      {"a", U"a", U'a'},
      {"\xC3\xA9", U"\u00E9", U'\u00E9'},
      {"\xE2\x82\xAC", U"\u20AC", U'\u20AC'},
      {"\xF0\x9F\x98\x80", U"\U0001F600", U'\U0001F600'},
      {"ab", U"ab", 0},
      {"Enter", U"Enter", 0},
      {"\x80"
       "a",
       U"\uFFFDa", 0},  // a continuation byte alone
      {"\xC3"
       "a",
       U"\uFFFDa", 0},             // a sequence cut short by a new character
      {"\xE2\x82", U"\uFFFD", 0},  // cut short by the end
      {"\xF8\x88\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 0},
  };
  for (const Text& c : cases) {
    // The loop ends only because take_code_point shortens rest on every call, a malformed byte
    // included; "\xE2\x82" is consumed whole into a single U+FFFD.
    std::string_view rest = c.text;
    std::u32string taken;
    while (!rest.empty()) taken += services::take_code_point(rest);
    EXPECT_EQ(taken, c.characters) << c.text;
    EXPECT_EQ(services::only_character(c.text), c.only) << c.text;
  }
  // An empty string has no character, so it gives 0, like text of two or more.
  EXPECT_EQ(services::only_character(""), 0U);
}

}  // namespace
