// run_program on SDL2. The main thread owns SDL's video side (window, renderer, event loop); the program
// runs on a second thread and reaches the window only through the framebuffer and the screen requests of
// SdlPlatform. The loop presents the framebuffer at the display's rate whenever it changed, passes keys to
// the keyboard watcher, and turns window close, SIGINT and SIGTERM into the machine's orderly end.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "platform/app.h"
#include "sdl2_platform/sdl_keys.h"
#include "sdl2_platform/sdl_platform.h"
#include "sdl_capture.h"
#include "sdl_pointer.h"
#include "sdl_window.h"
#include "services/clock_random.h"
#include "services/run.h"

namespace platform {

namespace {

using sdl2_platform::monotonic_now_ns;
using sdl2_platform::PointerHider;
using sdl2_platform::SdlKeyTranslator;
using sdl2_platform::SdlPlatform;
using sdl2_platform::SdlWindow;
using sdl2_platform::SessionCapture;

constexpr std::int64_t kMillisecond = 1000000;
// How long the program may take to end after a quit request before it is stopped hard. Its orderly end
// only lets at most two queued tones play out, so this is ample.
constexpr std::int64_t kEndingGrace = 3000 * kMillisecond;
// While nothing is shown, the loop still looks at pending signals this often.
constexpr std::int64_t kIdleCheck = 100 * kMillisecond;

// The signal handler's only links to the run: both are async-signal-safe to use.
std::atomic<SdlPlatform*> signal_target{nullptr};
std::atomic<int> signals_received{0};

extern "C" void on_quit_signal(int) {
  signals_received.fetch_add(1, std::memory_order_relaxed);
  if (SdlPlatform* p = signal_target.load(std::memory_order_acquire)) p->request_quit_from_signal();
}

class QuitSignals {
 public:
  explicit QuitSignals(SdlPlatform& platform) {
    signals_received.store(0);
    signal_target.store(&platform, std::memory_order_release);
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~QuitSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    signal_target.store(nullptr, std::memory_order_release);
  }
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// SDL falls back to an invisible offscreen or dummy display when there is no real one; only a driver the
// user asked for by name counts as a display.
bool has_real_display() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  return asked != nullptr && std::strcmp(asked, driver) == 0;
}

// An X server may drop a new connection while others are being set up (Xvfb does so now and then when
// several clients connect at once), so a failed connection is tried again a few times before giving up.
bool init_video() {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (attempt == kAttempts) return false;
    SDL_Delay(100);
  }
}

void report_no_display(const char* name, const std::string& why) {
  std::fprintf(stderr, "%s: run-time error 5: %s: no graphics display could be opened (%s)\n", name,
               services::run_time_error_text(5), why.c_str());
}

class EventLoop {
 public:
  EventLoop(const platform::Program& program, const Options& options, SdlWindow& window, Uint32 user_event)
      : program_(program), window_(window), user_event_(user_event), platform_(program.name, user_event) {
    if (options.ticks) platform_.start_clock_at(services::tick_start_ns(*options.ticks));
    platform_.set_voice(options.voice, options.volume);
    capture_.attach(machine_);
  }

  // False after a message when the record file cannot be written.
  bool record_to(const std::optional<std::string>& path) { return !path || capture_.record_to(*path); }

  int run() {
    QuitSignals signals(platform_);
    SDL_StartTextInput();
    pointer_.set_fullscreen(window_.fullscreen(), monotonic_now_ns());
    program_thread_ = std::thread([this] { run_program_thread(); });
    loop();
    program_thread_.join();
    platform_.stop_sound();
    SDL_StopTextInput();
    return status_.load();
  }

 private:
  void run_program_thread() {
    int status = 1;
    try {
      status = services::run_program_on(machine_, program_.name, program_.run);
      capture_.finish();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", program_.name, error.what());
    }
    status_.store(status);
    finished_.store(true, std::memory_order_release);
    SDL_Event event{};
    event.type = user_event_;
    SDL_PushEvent(&event);
  }

  void loop() {
    const std::int64_t period = window_.refresh_period_ns();
    std::int64_t next_frame = monotonic_now_ns();
    while (!finished_.load(std::memory_order_acquire)) {
      std::int64_t now = monotonic_now_ns();
      std::int64_t until = window_.visible() ? next_frame : now + kIdleCheck;
      if (quit_at_ != 0) until = std::min(until, quit_at_ + kEndingGrace);
      until = std::min(until, pointer_.update(now));
      const int timeout_ms =
          static_cast<int>(std::max<std::int64_t>(0, (until - now + kMillisecond - 1) / kMillisecond));
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, timeout_ms)) {
        handle(event);
        while (SDL_PollEvent(&event)) handle(event);
      }
      translator_.flush(platform_.events());

      now = monotonic_now_ns();
      if (signals_received.load(std::memory_order_relaxed) != 0 && quit_at_ == 0) quit_at_ = now;
      if (quit_at_ != 0 && now - quit_at_ >= kEndingGrace && !finished_.load(std::memory_order_acquire)) {
        std::fprintf(stderr, "%s: did not end within %d s of the request to quit; stopped\n", program_.name,
                     static_cast<int>(kEndingGrace / 1000000000));
        _exit(1);
      }
      const services::Framebuffer* frame = platform_.wanted_screen();
      window_.set_visible(frame != nullptr);
      if (frame != nullptr && now >= next_frame) {
        window_.present(*frame);
        next_frame += period;
        if (next_frame <= now) next_frame = now + period;
      }
    }
  }

  void request_quit() {
    if (quit_at_ == 0) quit_at_ = monotonic_now_ns();
    platform_.events().quit_requested();
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        request_quit();
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            request_quit();
            break;
          case SDL_WINDOWEVENT_ENTER:
            pointer_.moved(monotonic_now_ns());
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            window_.resized();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            window_.needs_redraw();
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // F12 too: a picture of the screen, taken by the program's thread at its next whole step.
        if (event.key.keysym.scancode == SDL_SCANCODE_F12) {
          if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            capture_.request_picture();
            platform_.wake_sequence().wake();
          }
          break;
        }
        // F11 belongs to the window, not to the program.
        if (event.key.keysym.scancode == SDL_SCANCODE_F11) {
          if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            window_.toggle_fullscreen();
            pointer_.set_fullscreen(window_.fullscreen(), monotonic_now_ns());
          }
          break;
        }
        translator_.handle(event, platform_.events());
        break;
      case SDL_TEXTINPUT:
        translator_.handle(event, platform_.events());
        break;
      case SDL_MOUSEMOTION:
        pointer_.moved(monotonic_now_ns());
        break;
      default:
        break;  // the user event only wakes the loop; what changed is read after the events
    }
  }

  const platform::Program& program_;
  SdlWindow& window_;
  Uint32 user_event_;
  SdlPlatform platform_;
  services::Machine machine_{platform_};
  SessionCapture capture_{program_.name};
  SdlKeyTranslator translator_;
  PointerHider pointer_{monotonic_now_ns()};
  std::thread program_thread_;
  std::atomic<bool> finished_{false};
  std::atomic<int> status_{1};
  std::int64_t quit_at_ = 0;  // when the first quit request arrived; 0: none yet
};

}  // namespace

int run_program(const Program& program, const Options& options) {
  // Our own handlers turn SIGINT and SIGTERM into the orderly end.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without any display to connect to, say so before SDL's drivers print their own complaints.
  if (SDL_getenv("DISPLAY") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr &&
      SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    report_no_display(program.name, "is DISPLAY set?");
    return 1;
  }
  // An X display only: a failure to reach it is then reported as such, not as another driver's complaint.
  const char* x_display = SDL_getenv("DISPLAY");
  if (x_display != nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr &&
      SDL_getenv("SDL_VIDEODRIVER") == nullptr)
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (!init_video()) {
    report_no_display(program.name, x_display != nullptr
                                        ? "cannot connect to DISPLAY " + std::string(x_display)
                                        : std::string(SDL_GetError()));
    SDL_Quit();
    return 1;
  }
  if (!has_real_display()) {
    report_no_display(program.name, "is DISPLAY set?");
    SDL_Quit();
    return 1;
  }
  int status = 1;
  {
    SdlWindow window;
    if (!window.open(program.name, options.scale, options.fullscreen)) {
      report_no_display(program.name, SDL_GetError());
    } else {
      if (program.icon_argb != nullptr) window.set_icon(program.icon_argb, program.icon_size);
      const Uint32 user_event = SDL_RegisterEvents(1);
      EventLoop loop(program, options, window, user_event);
      if (loop.record_to(options.record)) status = loop.run();
    }
  }
  SDL_Quit();
  return status;
}

}  // namespace platform
