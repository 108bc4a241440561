// SPDX-License-Identifier: GPL-2.0-or-later
#include "web_platform/web_page.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>

#include "services/run.h"
#include "session/live_session.h"
#include "web_platform.h"
#include "web_platform/web_keep.h"
#include "web_platform/web_keys.h"

// The page's host script (page/host.js) does the browser's part; these are its entry points.
EM_JS(double, host_option, (const char* name), { return Module.host.option(UTF8ToString(name)); });
EM_ASYNC_JS(void, host_wait_for_start, (int again), { await Module.host.waitForStart(again); });
EM_JS(void, host_program_ended, (int status), { Module.host.programEnded(status); });
EM_JS(void, host_wake, (), { Module.host.wake(); });

namespace web_platform {

namespace {

// The keys of the page's program (its published list), and the same as JSON for the page (web_program_keys).
std::span<const services::ProgramKey> program_keys;
std::string program_keys_text = "[]";
// The page's voice and volume (web_set_sound), and the live run's machine that hears them.
session::SoundSettings page_sound;
services::Machine* live_machine = nullptr;
WebPlatform* live_platform = nullptr;
StateWords program_state_words = nullptr;
std::string status_text;

EM_BOOL on_key_down(int, const EmscriptenKeyboardEvent* event, void*) {
  WebPlatform* platform = current_platform();
  // While a run catches up with a held session, the keys are the session's.
  if (platform == nullptr || platform->events() == nullptr || platform->catching_up()) return EM_FALSE;
  const KeyReport report = translate_key(
      event->code, event->key, {event->ctrlKey != 0, event->altKey != 0, event->shiftKey != 0}, program_keys);
  services::PlatformEvents& events = *platform->events();
  if (report.kind == KeyReport::Kind::typed || report.kind == KeyReport::Kind::down) platform->key_arrived();
  switch (report.kind) {
    case KeyReport::Kind::none:
      return EM_FALSE;
    case KeyReport::Kind::typed:
      events.key_typed(report.key);
      break;
    case KeyReport::Kind::down:
      events.key_down();
      break;
    case KeyReport::Kind::ctrl_break:
      events.break_pressed();
      break;
  }
  // The program is woken from a fresh task, not from inside this callback.
  host_wake();
  return report.program_key ? EM_TRUE : EM_FALSE;
}

}  // namespace

int run_page(const platform::Program& program, StateWords state_words) {
  program_keys = program.keys;
  program_state_words = state_words;
  program_keys_text = program_keys_json(program.keys);
  // The page checked the number; an out-of-range one never gets here, but the start does not trust it.
  const double ticks = host_option("ticks");
  const std::int64_t start_tick = ticks >= 0 && ticks <= static_cast<double>(services::kTicksPerDay)
                                      ? static_cast<std::int64_t>(ticks)
                                      : -1;
  PageKeeper keeper(program.name);
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, on_key_down);
  for (int again = 0;; again = 1) {
    // Pictures held by the page (a link, a file, ?steps) are made while the program waits here.
    host_wait_for_start(again);
    // "Continue live" from a held picture: the run catches up with its session first.
    const std::int64_t held_tick = keeper.take_continuation();
    int status = 1;
    {
      // ?ticks=T sets the clock as --ticks does; a continued session catches up on its own recorded clock.
      WebPlatform platform(held_tick >= 0 ? held_tick : start_tick, held_tick < 0);
      services::Machine machine(platform);
      page_sound.apply(machine);
      live_machine = &machine;
      live_platform = &platform;
      keeper.watch(machine, platform);
      try {
        status = services::run_program_on(machine, program.name, program.run);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program.name, error.what());
      }
      keeper.run_ended(machine);
      live_machine = nullptr;
      live_platform = nullptr;
    }
    host_program_ended(status);
  }
}

}  // namespace web_platform

extern "C" {

// The keys the program acts on, for the page's on-screen keys: a JSON array of {"name", "character",
// "scan_code", "action"}, names as canvas-render's --keys writes them. Read it with
// new TextDecoder().decode(Module.HEAPU8.subarray(p, Module.HEAPU8.indexOf(0, p))).
EMSCRIPTEN_KEEPALIVE const char* web_program_keys() {
  return web_platform::program_keys_text.c_str();
}

// Whether the live run waits for a key with nothing else to come (a help screen, linecanvas's wait): a tap
// on the picture then types one.
EMSCRIPTEN_KEEPALIVE int web_waiting_for_key() {
  const web_platform::WebPlatform* platform = web_platform::live_platform;
  return platform != nullptr && platform->waiting_for_key() ? 1 : 0;
}

// What the live run is doing, in words for the page's status row: a wait for a key, a Ctrl+Break that acts
// at the next key, and the program's own settings. Empty when no run is live.
EMSCRIPTEN_KEEPALIVE const char* web_status() {
  using namespace web_platform;
  status_text.clear();
  if (live_machine == nullptr || live_platform == nullptr || live_platform->catching_up()) return "";
  const auto add = [](const std::string& words) {
    if (words.empty()) return;
    if (!status_text.empty()) status_text += ". ";
    status_text += words;
  };
  if (live_machine->keyboard.break_pending()) add("Break: ends at the next key");
  if (live_platform->waiting_for_key()) add("Waiting for a key: tap the picture");
  // Between the run's start and its record (or after the record's end) the program has nothing to say.
  try {
    if (program_state_words != nullptr) add(program_state_words());
  } catch (const std::logic_error&) {
  }
  if (!status_text.empty()) status_text += ".";
  return status_text.c_str();
}

// The page's sound settings, heard from the next samples pulled: the voice and volume the desktop's --voice
// and --volume give, through the same code. voice: 0 clean, 1 speaker; volume in percent, muted 0.
EMSCRIPTEN_KEEPALIVE void web_set_sound(int voice, int volume_percent) {
  web_platform::page_sound = {voice == 1 ? services::Voice::speaker : services::Voice::clean, volume_percent};
  if (web_platform::live_machine != nullptr) web_platform::page_sound.apply(*web_platform::live_machine);
}
}
