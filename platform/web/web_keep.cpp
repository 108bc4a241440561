// SPDX-License-Identifier: GPL-2.0-or-later
#include "web_platform/web_keep.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recipe/keys.h"
#include "recipe/recipe.h"
#include "recipe/session_recorder.h"
#include "session/continuation.h"
#include "web_platform.h"

// The page's keeping script (page/keep.js) does the browser's part; these are its entry points.
// clang-format off
EM_JS(void, keep_session_started, (double ticks), { Module.keep.sessionStarted(ticks); });
EM_JS(void, keep_taken, (const std::uint8_t* screen, const char* recipe, int ended), {
  Module.keep.taken(HEAPU8.slice(screen, screen + 640 * 480), UTF8ToString(recipe), ended !== 0);
});
EM_JS(void, keep_wake, (), { Module.host.wake(); });
EM_JS(int, keep_continuation_size, (), {
  const text = Module.keep.continuation();
  return text ? lengthBytesUTF8(text) : 0;
});
EM_JS(void, keep_continuation, (char* text, int size), {
  stringToUTF8(Module.keep.continuation(), text, size);
  Module.keep.continuationTaken();
});
EM_JS(void, keep_catching_up, (int step, int steps), { Module.keep.catchingUp(step, steps); });
// clang-format on

namespace web_platform {

namespace {

// Catching up with a held session: the recorder watches as for any live run, and the session's typist types
// its keys where canvas-render's replay types them (at the help screen's wait, and as each step begins) until
// the session's last step is done; the run then goes live.
class CatchUp final : public services::RunObserver {
 public:
  CatchUp(services::RunObserver& inner, WebPlatform& platform, const recipes::Recipe& recipe)
      : inner_(inner),
        platform_(platform),
        continuation_(session::continuation_of(recipe, *session::find_program(recipe.program))),
        typist_(continuation_.keys, [&platform](const services::InputEvent& key) { platform.report(key); }) {
    // The help screen's wait takes the keys @0; a later wait with nothing to come is the session's end
    // (linecanvas waiting for a key), where the run goes live.
    platform_.on_idle = [this] {
      if (help_typed_) {
        keep_catching_up(step_, 0);
        return;
      }
      help_typed_ = true;
      typist_.type_at(0);
    };
  }

  void key_taken(services::KeyEvent key) override { inner_.key_taken(key); }
  void break_taken() override { inner_.break_taken(); }
  void step_begins() override {
    inner_.step_begins();
    if (!platform_.catching_up()) return;
    ++step_;
    if (step_ > continuation_.end_step) {
      platform_.go_live();
      keep_catching_up(step_, 0);
      return;
    }
    if (step_ % 1024 == 0) keep_catching_up(step_, continuation_.end_step);
    typist_.type_at(step_);
  }
  bool wants_attention() const override { return inner_.wants_attention(); }
  void at_key_wait() override { inner_.at_key_wait(); }

 private:
  services::RunObserver& inner_;
  WebPlatform& platform_;
  // A session that ended carries on from just before the key that ended it.
  session::Continuation continuation_;
  session::KeyTypist typist_;
  int step_ = 0;
  bool help_typed_ = false;
};

}  // namespace

struct PageKeeper::State {
  const char* program;
  // The live run's session, while one runs.
  std::optional<recipes::SessionRecorder> recorder;
  // The held session to carry on from, and the run's catching up with it.
  std::optional<recipes::Recipe> continuation;
  std::optional<CatchUp> catch_up;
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

std::int64_t PageKeeper::take_continuation() {
  State& s = *state_;
  s.continuation.reset();
  const int size = keep_continuation_size();
  if (size <= 0) return -1;
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  keep_continuation(text.data(), size + 1);
  text.resize(static_cast<std::size_t>(size));
  // The held session's recipe as the page keeps it (docs/recipe.md), read by the one recipe reader.
  try {
    recipes::Recipe recipe = recipes::parse_recipe(text);
    if (recipe.program != s.program) throw recipes::RecipeError("a session of " + recipe.program);
    s.continuation = std::move(recipe);
  } catch (const recipes::RecipeError& error) {
    std::fprintf(stderr, "%s: the held session cannot be carried on: %s\n", s.program, error.what());
    return -1;
  }
  return s.continuation->ticks;
}

void PageKeeper::watch(services::Machine& machine, WebPlatform& platform) {
  State& s = *state_;
  s.recorder.emplace(s.program);
  s.machine = &machine;
  s.session_started = false;
  s.recorder->on_lines = [&s](const std::string&) {
    if (s.session_started) return;
    s.session_started = true;
    keep_session_started(static_cast<double>(s.recorder->recipe().ticks));
  };
  s.recorder->on_picture = [](const recipes::Screen& screen, const std::string& recipe) {
    keep_taken(screen.data(), recipe.c_str(), 0);
  };
  machine.observer = &*s.recorder;
  s.catch_up.reset();
  if (s.continuation) {
    s.catch_up.emplace(*s.recorder, platform, *s.continuation);
    s.continuation.reset();
    machine.observer = &*s.catch_up;
    platform.begin_catch_up();
  }
  if (s.stop_wanted) machine.quit_requested();
  s.stop_wanted = false;
}

void PageKeeper::run_ended(const services::Machine& machine) {
  State& s = *state_;
  s.recorder->finish();
  recipes::Screen screen;
  {
    std::lock_guard lock(machine.frame.mutex);
    screen.assign(machine.frame.pixels.begin(), machine.frame.pixels.end());
  }
  s.machine = nullptr;
  keep_taken(screen.data(), recipes::to_text(s.recorder->recipe()).c_str(), 1);
  s.catch_up.reset();
  s.recorder.reset();
}

}  // namespace web_platform

using web_platform::keeper;

extern "C" {

// Asks for the picture on screen and its recipe at the next whole step of the live run (keep.taken). 0 when
// there is none to be had: no run, still at the help screen, or catching up with a held session.
EMSCRIPTEN_KEEPALIVE int web_keep_take() {
  if (keeper == nullptr || !keeper->recorder || !keeper->session_started) return 0;
  // While the run catches up with a held session, what is on screen is still the held picture.
  const web_platform::WebPlatform* platform = web_platform::current_platform();
  if (platform != nullptr && platform->catching_up()) return 0;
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
