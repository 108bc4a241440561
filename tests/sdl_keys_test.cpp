// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL key translation fed with synthetic events: no window, no SDL initialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdl2_platform/sdl_keys.h"

using sdl2_platform::SdlKeyTranslator;
using services::KeyEvent;

namespace {

// Writes every report as a word: "k43/13" for a key event (character/scan code), "down", "break".
class Recorder final : public services::PlatformEvents {
 public:
  // The log word is the character, then the scan code, both in decimal: '+' typed on the equals
  // key becomes "k43/13", and a key with no character such as the up arrow becomes "k0/72".
  void key_typed(KeyEvent key) override {
    add("k" + std::to_string(key.character) + "/" + std::to_string(key.scan_code));
  }
  void key_down() override { add("down"); }
  void break_pressed() override { add("break"); }
  void quit_requested() override { add("quit"); }
  std::string log;

 private:
  // Words are joined by single spaces, with none before the first, so a run that reports nothing
  // leaves an empty log, which is what the "key ups report nothing" case expects.
  void add(const std::string& word) { log += (log.empty() ? "" : " ") + word; }
};

// Step is one synthetic input. kFlush feeds no event and calls the translator's flush instead; the
// defaults let each helper below set only the fields its kind uses.
struct Step {
  enum Kind { kDown, kUp, kText, kFlush } kind;
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  SDL_Keycode sym = SDLK_UNKNOWN;
  Uint16 mod = KMOD_NONE;
  const char* text = "";
  bool repeat = false;
};

// Presses a key without the repeat flag. The keycode defaults to unknown, so a case can give only
// the key's place, as the "grey up" case does.
Step down(SDL_Scancode s, SDL_Keycode sym = SDLK_UNKNOWN, Uint16 mod = KMOD_NONE) {
  return {Step::kDown, s, sym, mod};
}
// Makes a held-key press: the repeat flag is set and no modifiers are held.
Step repeat(SDL_Scancode s, SDL_Keycode sym) {
  return {Step::kDown, s, sym, KMOD_NONE, "", true};
}
// Releases a key; its keycode is always unknown, so only the place and the modifiers reach the
// translator.
Step up(SDL_Scancode s, Uint16 mod = KMOD_NONE) {
  return {Step::kUp, s, SDLK_UNKNOWN, mod};
}
// Makes a text input event carrying the UTF-8 bytes of t, such as "\xC3\xA9" for one accented
// letter.
Step text(const char* t) {
  return {Step::kText, SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, KMOD_NONE, t};
}
// Ends a pump in the middle of a case, so a case can put a pump boundary between a key and the
// text that follows it.
Step flush() {
  return {Step::kFlush};
}

// Each call uses a fresh translator and recorder, so no held key or pending text carries over from
// one case into the next.
std::string translate(const std::vector<Step>& steps) {
  SdlKeyTranslator translator;
  Recorder out;
  for (const Step& step : steps) {
    SDL_Event event;
    // Clears the whole event union, so the fields a step leaves alone, such as the timestamp, the
    // window and the unused bytes of the text buffer, read as zero.
    std::memset(&event, 0, sizeof event);
    switch (step.kind) {
      case Step::kDown:
      case Step::kUp:
        event.type = step.kind == Step::kDown ? SDL_KEYDOWN : SDL_KEYUP;
        // The pressed state always agrees with the event type: pressed for a key down, released
        // for a key up.
        event.key.state = step.kind == Step::kDown ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = step.repeat ? 1 : 0;
        event.key.keysym.scancode = step.scancode;
        event.key.keysym.sym = step.sym;
        event.key.keysym.mod = step.mod;
        translator.handle(event, out);
        break;
      case Step::kText:
        event.type = SDL_TEXTINPUT;
        // At most size - 1 bytes are copied, and the last byte is still zero from the memset, so
        // the text always ends with a terminating NUL.
        std::strncpy(event.text.text, step.text, sizeof event.text.text - 1);
        translator.handle(event, out);
        break;
      case Step::kFlush:
        translator.flush(out);
        break;
    }
  }
  // The final flush reports anything the translator still holds when the steps run out, so the log
  // is complete before it is read.
  translator.flush(out);
  return out.log;
}

// The name is printed only when the case fails; expected is the whole log the recorder should
// hold.
struct Case {
  const char* name;
  std::vector<Step> steps;
  const char* expected;
};

// The rules themselves are the PC keyboard's (pc_keyboard_test); here, that SDL's events reach them whole:
// the key's place, its keycode as the layout's character, the modifiers, and the text that follows a key.
TEST(SdlKeyTranslator, HandsSdlEventsToThePcKeyboard) {
  const Case cases[] = {
      {"grey up", {down(SDL_SCANCODE_UP)}, "k0/72"},
      {"keypad up", {down(SDL_SCANCODE_KP_8, SDLK_KP_8), flush()}, "k0/72"},
      {"keypad 8 with NumLock", {down(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), text("8")}, "k56/72"},
      {"plus with shift",
       {down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
        down(SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LSHIFT), text("+")},
       "down k43/13"},
      {"shift tab",
       {down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), down(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT)},
       "down k0/15"},
      {"accented letter in the PC character set", {down(SDL_SCANCODE_2, 0xE9), text("\xC3\xA9")}, "k130/3"},
      {"dead key, then its letter",
       {down(SDL_SCANCODE_APOSTROPHE), flush(), up(SDL_SCANCODE_APOSTROPHE), down(SDL_SCANCODE_E, SDLK_e),
        text("\xC3\xA9")},
       "down k130/18"},
      {"text an input method sends a pump later",
       {down(SDL_SCANCODE_A, SDLK_a), flush(), text("a")},
       "down k97/30"},
      {"ctrl+a and ctrl+z",
       {down(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL), down(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL),
        down(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL)},
       "down k1/30 k26/44"},
      {"ctrl+letter of a non-Latin layout", {down(SDL_SCANCODE_C, 0x0441, KMOD_RCTRL)}, "k3/46"},
      {"ctrl+digit", {down(SDL_SCANCODE_5, SDLK_5, KMOD_LCTRL)}, "down"},
      {"alt+x ignores the text",
       {down(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), down(SDL_SCANCODE_X, SDLK_x, KMOD_LALT), text("x")},
       "down k0/45"},
      {"AltGr types", {down(SDL_SCANCODE_Q, SDLK_q, KMOD_MODE), text("@")}, "k64/16"},
      {"ctrl+pause is break",
       {down(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL), down(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL)},
       "down break"},
      {"key ups report nothing", {up(SDL_SCANCODE_A), up(SDL_SCANCODE_LSHIFT)}, ""},
      {"key repeat gives keys",
       {down(SDL_SCANCODE_M, SDLK_m), text("m"), repeat(SDL_SCANCODE_M, SDLK_m), text("m"),
        repeat(SDL_SCANCODE_UP, SDLK_UP)},
       "k109/50 k109/50 k0/72"},
  };
  // Each case runs through its own translate call, and its name is added to the failure message.
  for (const Case& c : cases) EXPECT_EQ(translate(c.steps), c.expected) << c.name;
}

TEST(SdlKeyTranslator, PlacesOfSdlScancodes) {
  using services::PcKey;
  // pc is the scan code that pc_scan_code should give for the mapped key.
  struct Place {
    SDL_Scancode scancode;
    PcKey key;
    int pc;  // its PC scan code
  };
  // Return and keypad Enter both give scan code 28, and keypad point and Delete both give 83, yet
  // each pair maps to two different keys. Keys with no PC counterpart map to none, with scan code
  // 0.
  const Place places[] = {
      {SDL_SCANCODE_ESCAPE, PcKey::escape, 1},
      {SDL_SCANCODE_RETURN, PcKey::enter, 28},
      {SDL_SCANCODE_KP_ENTER, PcKey::keypad_enter, 28},
      {SDL_SCANCODE_SPACE, PcKey::space, 57},
      {SDL_SCANCODE_A, PcKey::a, 30},
      {SDL_SCANCODE_H, PcKey::h, 35},
      {SDL_SCANCODE_K, PcKey::k, 37},
      {SDL_SCANCODE_M, PcKey::m, 50},
      {SDL_SCANCODE_P, PcKey::p, 25},
      {SDL_SCANCODE_Z, PcKey::z, 44},
      {SDL_SCANCODE_0, PcKey::digit_0, 11},
      {SDL_SCANCODE_1, PcKey::digit_1, 2},
      {SDL_SCANCODE_KP_7, PcKey::keypad_7, 71},
      {SDL_SCANCODE_KP_9, PcKey::keypad_9, 73},
      {SDL_SCANCODE_KP_5, PcKey::keypad_5, 76},
      {SDL_SCANCODE_KP_1, PcKey::keypad_1, 79},
      {SDL_SCANCODE_KP_3, PcKey::keypad_3, 81},
      {SDL_SCANCODE_KP_0, PcKey::keypad_0, 82},
      {SDL_SCANCODE_KP_PERIOD, PcKey::keypad_point, 83},
      {SDL_SCANCODE_DELETE, PcKey::delete_key, 83},
      {SDL_SCANCODE_UP, PcKey::up, 72},
      {SDL_SCANCODE_F5, services::function_key(5), 63},
      {SDL_SCANCODE_F12, PcKey::f12, 88},
      {SDL_SCANCODE_KP_MINUS, PcKey::keypad_minus, 74},
      {SDL_SCANCODE_KP_PLUS, PcKey::keypad_plus, 78},
      {SDL_SCANCODE_MODE, PcKey::layout_shift, 0},
      {SDL_SCANCODE_VOLUMEUP, PcKey::none, 0},
  };
  // Both steps are checked for each entry: the scancode must map to the expected key, and that key
  // must map to the expected PC scan code.
  for (const Place& p : places) {
    EXPECT_EQ(sdl2_platform::pc_key(p.scancode), p.key) << p.scancode;
    EXPECT_EQ(services::pc_scan_code(sdl2_platform::pc_key(p.scancode)), p.pc) << p.scancode;
  }
}

}  // namespace
