// The SDL key translation fed with synthetic events: no window, no SDL initialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdl2_platform/sdl_keys.h"
#include "services/code_page.h"

using sdl2_platform::SdlKeyTranslator;
using services::KeyEvent;

namespace {

// Writes every report as a word: "k43/13" for a key event (character/scan code), "down", "break".
class Recorder final : public services::PlatformEvents {
 public:
  void key_typed(KeyEvent key) override {
    add("k" + std::to_string(key.character) + "/" + std::to_string(key.scan_code));
  }
  void key_down() override { add("down"); }
  void break_pressed() override { add("break"); }
  void quit_requested() override { add("quit"); }
  std::string log;

 private:
  void add(const std::string& word) { log += (log.empty() ? "" : " ") + word; }
};

struct Step {
  enum Kind { kDown, kUp, kText, kFlush } kind;
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  SDL_Keycode sym = SDLK_UNKNOWN;
  Uint16 mod = KMOD_NONE;
  const char* text = "";
  bool repeat = false;
};

Step down(SDL_Scancode s, SDL_Keycode sym = SDLK_UNKNOWN, Uint16 mod = KMOD_NONE) {
  return {Step::kDown, s, sym, mod};
}
Step repeat(SDL_Scancode s, SDL_Keycode sym) {
  return {Step::kDown, s, sym, KMOD_NONE, "", true};
}
Step up(SDL_Scancode s, Uint16 mod = KMOD_NONE) {
  return {Step::kUp, s, SDLK_UNKNOWN, mod};
}
Step text(const char* t) {
  return {Step::kText, SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, KMOD_NONE, t};
}
Step flush() {
  return {Step::kFlush};
}

std::string translate(const std::vector<Step>& steps) {
  SdlKeyTranslator translator;
  Recorder out;
  for (const Step& step : steps) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    switch (step.kind) {
      case Step::kDown:
      case Step::kUp:
        event.type = step.kind == Step::kDown ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = step.kind == Step::kDown ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = step.repeat ? 1 : 0;
        event.key.keysym.scancode = step.scancode;
        event.key.keysym.sym = step.sym;
        event.key.keysym.mod = step.mod;
        translator.handle(event, out);
        break;
      case Step::kText:
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, step.text, sizeof event.text.text - 1);
        translator.handle(event, out);
        break;
      case Step::kFlush:
        translator.flush(out);
        break;
    }
  }
  translator.flush(out);
  return out.log;
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  const char* expected;
};

TEST(SdlKeyTranslator, TranslatesKeys) {
  const Case cases[] = {
      // Cursor keys: grey and keypad (NumLock off: no text) give the same NUL + scan code.
      {"grey up", {down(SDL_SCANCODE_UP)}, "k0/72"},
      {"keypad up", {down(SDL_SCANCODE_KP_8, SDLK_KP_8), flush()}, "k0/72"},
      {"grey down left right",
       {down(SDL_SCANCODE_DOWN), down(SDL_SCANCODE_LEFT), down(SDL_SCANCODE_RIGHT)},
       "k0/80 k0/75 k0/77"},
      {"keypad down left right",
       {down(SDL_SCANCODE_KP_2), flush(), down(SDL_SCANCODE_KP_4), flush(), down(SDL_SCANCODE_KP_6), flush()},
       "k0/80 k0/75 k0/77"},
      {"keypad 8 with NumLock", {down(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), text("8")}, "k56/72"},
      {"editing keys",
       {down(SDL_SCANCODE_HOME), down(SDL_SCANCODE_END), down(SDL_SCANCODE_PAGEUP),
        down(SDL_SCANCODE_PAGEDOWN), down(SDL_SCANCODE_INSERT), down(SDL_SCANCODE_DELETE)},
       "k0/71 k0/79 k0/73 k0/81 k0/82 k0/83"},
      {"F1 F10", {down(SDL_SCANCODE_F1), down(SDL_SCANCODE_F10)}, "k0/59 k0/68"},
      // Keys with fixed codes.
      {"enter", {down(SDL_SCANCODE_RETURN, SDLK_RETURN)}, "k13/28"},
      {"keypad enter", {down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, "k13/28"},
      {"escape backspace tab",
       {down(SDL_SCANCODE_ESCAPE), down(SDL_SCANCODE_BACKSPACE), down(SDL_SCANCODE_TAB)},
       "k27/1 k8/14 k9/15"},
      {"shift tab",
       {down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), down(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT)},
       "down k0/15"},
      // Characters come from the text the layout types, with the key's scan code.
      {"plus with shift",
       {down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
        down(SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LSHIFT), text("+")},
       "down k43/13"},
      {"keypad plus and minus",
       {down(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS), text("+"), down(SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS),
        text("-")},
       "k43/78 k45/74"},
      {"space full stop zero",
       {down(SDL_SCANCODE_SPACE, SDLK_SPACE), text(" "), down(SDL_SCANCODE_PERIOD, SDLK_PERIOD), text("."),
        down(SDL_SCANCODE_0, SDLK_0), text("0")},
       "k32/57 k46/52 k48/11"},
      {"another layout's letter on the same key", {down(SDL_SCANCODE_Q, SDLK_a), text("a")}, "k97/16"},
      {"accented letter in the PC character set", {down(SDL_SCANCODE_2, 0xE9), text("\xC3\xA9")}, "k130/3"},
      {"a character the set lacks", {down(SDL_SCANCODE_E, SDLK_e), text("\xE2\x82\xAC")}, "down"},
      {"dead key, then its letter",
       {down(SDL_SCANCODE_APOSTROPHE), flush(), up(SDL_SCANCODE_APOSTROPHE), down(SDL_SCANCODE_E, SDLK_e),
        text("\xC3\xA9")},
       "down k130/18"},
      {"text an input method sends a pump later",
       {down(SDL_SCANCODE_A, SDLK_a), flush(), text("a")},
       "down k97/30"},
      {"text with no key", {text("xy")}, "k120/0 k121/0"},
      // Control and Alt.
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
      {"pause alone", {down(SDL_SCANCODE_PAUSE, SDLK_PAUSE)}, "down"},
      {"modifiers and locks alone",
       {down(SDL_SCANCODE_RSHIFT), down(SDL_SCANCODE_RALT), down(SDL_SCANCODE_CAPSLOCK),
        down(SDL_SCANCODE_LGUI)},
       "down down down down"},
      {"key ups report nothing", {up(SDL_SCANCODE_A), up(SDL_SCANCODE_LSHIFT)}, ""},
      // Order and repeats.
      {"typed order kept",
       {down(SDL_SCANCODE_A, SDLK_a), text("a"), down(SDL_SCANCODE_UP), down(SDL_SCANCODE_B, SDLK_b),
        text("b"), up(SDL_SCANCODE_B), down(SDL_SCANCODE_KP_4), down(SDL_SCANCODE_C, SDLK_c), text("c")},
       "k97/30 k0/72 k98/48 k0/75 k99/46"},
      {"key repeat gives keys",
       {down(SDL_SCANCODE_M, SDLK_m), text("m"), repeat(SDL_SCANCODE_M, SDLK_m), text("m"),
        repeat(SDL_SCANCODE_UP, SDLK_UP)},
       "k109/50 k109/50 k0/72"},
      {"shift repeat",
       {down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), repeat(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT)},
       "down down"},
  };
  for (const Case& c : cases) EXPECT_EQ(translate(c.steps), c.expected) << c.name;
}

TEST(SdlKeyTranslator, PcScanCodesOfTheKeysTheProgramsUse) {
  struct Code {
    SDL_Scancode scancode;
    int pc;
  };
  const Code codes[] = {
      {SDL_SCANCODE_ESCAPE, 1},    {SDL_SCANCODE_RETURN, 28},    {SDL_SCANCODE_SPACE, 57},
      {SDL_SCANCODE_A, 30},        {SDL_SCANCODE_H, 35},         {SDL_SCANCODE_K, 37},
      {SDL_SCANCODE_M, 50},        {SDL_SCANCODE_P, 25},         {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_1, 2},         {SDL_SCANCODE_KP_7, 71},      {SDL_SCANCODE_KP_9, 73},
      {SDL_SCANCODE_KP_5, 76},     {SDL_SCANCODE_KP_1, 79},      {SDL_SCANCODE_KP_3, 81},
      {SDL_SCANCODE_KP_0, 82},     {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_F5, 63},
      {SDL_SCANCODE_KP_MINUS, 74}, {SDL_SCANCODE_KP_PLUS, 78},   {SDL_SCANCODE_VOLUMEUP, 0}};
  for (const Code& c : codes) EXPECT_EQ(sdl2_platform::pc_scan_code(c.scancode), c.pc) << c.scancode;
}

TEST(SdlKeyTranslator, CodePage437) {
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

}  // namespace
