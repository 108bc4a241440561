#include "web_platform/web_keep.h"

#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <string>

#include "capture/recipe.h"
#include "capture/session_recorder.h"

// The page's keeping script (web/keep.js) does the browser's part; these are its entry points.
// clang-format off
EM_JS(void, keep_session_started, (double ticks), { Module.keep.sessionStarted(ticks); });
EM_JS(void, keep_taken, (const std::uint8_t* screen, const char* recipe, int ended), {
  Module.keep.taken(HEAPU8.slice(screen, screen + 640 * 480), UTF8ToString(recipe), ended !== 0);
});
EM_JS(void, keep_wake, (), { Module.host.wake(); });
// clang-format on

namespace web_platform {

struct PageKeeper::State {
  const char* program;
  // The live run's session, while one runs.
  std::optional<capture::SessionRecorder> recorder;
  services::Machine* machine = nullptr;
  bool session_started = false;
  bool stop_wanted = false;  // asked to stop before the run had its machine
};

namespace {

PageKeeper::State* keeper = nullptr;

}  // namespace

PageKeeper::PageKeeper(const char* program) : state_(std::make_unique<State>()) {
  state_->program = program;
  keeper = state_.get();
}

PageKeeper::~PageKeeper() {
  keeper = nullptr;
}

void PageKeeper::watch(services::Machine& machine) {
  State& s = *state_;
  s.recorder.emplace(s.program);
  s.machine = &machine;
  s.session_started = false;
  s.recorder->on_lines = [&s](const std::string&) {
    if (s.session_started) return;
    s.session_started = true;
    keep_session_started(static_cast<double>(s.recorder->recipe().ticks));
  };
  s.recorder->on_picture = [](const capture::Screen& screen, const std::string& recipe) {
    keep_taken(screen.data(), recipe.c_str(), 0);
  };
  machine.observer = &*s.recorder;
  if (s.stop_wanted) machine.quit_requested();
  s.stop_wanted = false;
}

void PageKeeper::run_ended(const services::Machine& machine) {
  State& s = *state_;
  s.recorder->finish();
  capture::Screen screen;
  {
    std::lock_guard lock(machine.frame.mutex);
    screen.assign(machine.frame.pixels.begin(), machine.frame.pixels.end());
  }
  s.machine = nullptr;
  keep_taken(screen.data(), capture::to_text(s.recorder->recipe()).c_str(), 1);
  s.recorder.reset();
}

}  // namespace web_platform

using web_platform::keeper;

extern "C" {

// Asks for the picture on screen and its recipe at the next whole step of the live run (keep.taken). 0 when
// there is none to be had: no run, or still at the help screen.
EMSCRIPTEN_KEEPALIVE int web_keep_take() {
  if (keeper == nullptr || !keeper->recorder || !keeper->session_started) return 0;
  keeper->recorder->request_picture();
  keep_wake();
  return 1;
}

// Ends the live run, so that a file can be replayed.
EMSCRIPTEN_KEEPALIVE void web_keep_stop() {
  if (keeper == nullptr) return;
  if (keeper->machine == nullptr) {
    keeper->stop_wanted = true;
    return;
  }
  keeper->machine->quit_requested();
  keep_wake();
}
}
