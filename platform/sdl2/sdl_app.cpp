// SPDX-License-Identifier: GPL-2.0-or-later
// run_program on SDL2. The main thread owns SDL's video side (window, presenter, event loop); the program
// runs on a second thread and reaches the window only through the framebuffer and the screen requests of
// SdlPlatform. The loop sleeps until an SDL event; while the program runs (is not inside a wait) it also
// looks at the framebuffer once per display refresh and presents it when it changed. It passes keys and
// quit requests to the machine through the platform, and turns a lost display into an end with status 1.
// Quit signals and the limit on the orderly end are the QuitWatch's.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/app.h"
#include "sdl2_platform/quit_watch.h"
#include "sdl2_platform/sdl_keys.h"
#include "sdl2_platform/sdl_platform.h"
#include "sdl_pointer.h"
#include "sdl_window.h"
#include "services/clock_random.h"
#include "services/run.h"
#include "session/continuation.h"
#include "session/live_session.h"

namespace platform {

namespace {

using sdl2_platform::monotonic_now_ns;
using sdl2_platform::PointerHider;
using sdl2_platform::QuitWatch;
using sdl2_platform::SdlKeyTranslator;
using sdl2_platform::SdlPlatform;
using sdl2_platform::SdlWindow;

constexpr std::int64_t kMillisecond = 1000000;
// How long the program may take to end after a quit request before it is stopped hard. Its orderly end
// only lets at most two queued tones play out, so this is ample.
constexpr std::int64_t kEndingGrace = 3000 * kMillisecond;
// How long a note (a picture saved) stays in the window's title.
constexpr std::int64_t kTitleNoteTime = 4000 * kMillisecond;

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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      // Nothing here listens for sound devices coming and going. Pushed from SDL's audio threads, such an
      // event also sends the window a wake-up, which fails once the window is gone at the end.
      SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
      SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
      return true;
    }
    if (attempt == kAttempts) return false;
    SDL_Delay(100);
  }
}

void report_no_display(const char* name, const std::string& why) {
  std::fprintf(stderr, "%s: run-time error 5: %s: no graphics display could be opened (%s)\n", name,
               services::run_time_error_text(5), why.c_str());
}

class EventLoop;

// Xlib reports a broken connection and errors about our window through process-wide handlers; they reach
// the one running loop through this.
std::atomic<EventLoop*> x_handlers_target{nullptr};
// The X connection, once the window is known to be on one.
std::atomic<Display*> x_display{nullptr};

class EventLoop {
 public:
  EventLoop(const platform::Program& program, const session::Options& options, SdlWindow& window,
            Uint32 loop_event, QuitWatch& watch)
      : program_(program),
        window_(window),
        loop_event_(loop_event),
        watch_(watch),
        platform_(program.name, loop_event),
        continuing_(continuing(program, options, platform_)),
        session_(program.name, options) {
    if (const auto start_ns = session_.clock_start_ns()) platform_.start_clock_at(*start_ns);
    platform_.show_in_step_with_sound(options.sync);
    session_.attach(machine_);
    if (continuing_) continuing_->watch(machine_);
    capture_.on_note = [this](const std::string& note) { post_title_note(note); };
  }

  // The record file, already opened by the options.
  void record_to(const session::Options& options) { session_.record(options); }

  int run() {
    watch_x_window();
    main_thread_ = std::this_thread::get_id();
    // From here on other threads may push events, and so reach Xlib's handlers.
    watch_.set_target([this] { platform_.push_loop_event(SdlPlatform::kQuitSignal); });
    SDL_StartTextInput();
    pointer_.set_fullscreen(window_.fullscreen(), monotonic_now_ns());
    program_thread_ = std::thread([this] { run_program_thread(); });
    loop();
    program_thread_.join();
    watch_.program_finished();
    x_handlers_target.store(nullptr);
    watch_.clear_target();
    platform_.stop_sound();
    if (!display_lost_.load()) SDL_StopTextInput();
    return display_lost_.load() ? 1 : status_.load();
  }

  bool display_lost() const { return display_lost_.load(); }

  // An X error: about our window, it means the window is gone, unless we closed it ourselves. Any thread
  // (Xlib's error handler).
  void x_error(unsigned long resource, unsigned char code) {
    constexpr unsigned char kBadWindow = 3;
    constexpr unsigned char kBadDrawable = 9;
    if (window_closed_.load()) return;
    if (resource == x_window_ || code == kBadWindow || code == kBadDrawable) window_gone_.store(true);
  }

  // The X connection broke inside an Xlib call on any thread, which must not return. The program is asked
  // to end and given the grace period to do so; its sound is stopped; then the process ends.
  [[noreturn]] void connection_broken() {
    say_display_lost();
    platform_.quit_requested();
    if (std::this_thread::get_id() != program_thread_.get_id()) {
      std::unique_lock lock(finished_mutex_);
      const bool finished = finished_changed_.wait_for(lock, std::chrono::nanoseconds(kEndingGrace),
                                                       [this] { return finished_; });
      lock.unlock();
      if (finished && std::this_thread::get_id() == main_thread_) {
        program_thread_.join();
        platform_.close_sound();
      }
    } else {
      platform_.close_sound();  // the program's own thread: it can go no further, so its sound ends here
    }
    _exit(1);
  }

 private:
  // With --continue: the platform that catches up with the session before this window takes over.
  static std::unique_ptr<session::ContinuingPlatform> continuing(const platform::Program& program,
                                                                 const session::Options& options,
                                                                 SdlPlatform& live) {
    const session::ProgramInfo* info = program.info;
    if (!options.continued || info == nullptr) return nullptr;
    auto platform = std::make_unique<session::ContinuingPlatform>(live, *options.continued, *info);
    if (platform->continuation().ended)
      std::fprintf(stderr, "%s: %s ended at %s %d; going on from just before its end\n", program.name,
                   options.continue_path->c_str(), std::string(info->unit_name).c_str(),
                   platform->continuation().end_step);
    return platform;
  }

  void run_program_thread() {
    int status = 1;
    try {
      status = services::run_program_on(machine_, program_.name, program_.run);
      capture_.finish();
      // The session was not kept as asked: the run ends as usual, and its status says so.
      if (capture_.record_failed() && status == 0) status = 1;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", program_.name, error.what());
    }
    status_.store(status);
    {
      std::lock_guard lock(finished_mutex_);
      finished_ = true;
    }
    finished_changed_.notify_all();
    platform_.push_loop_event(SdlPlatform::kProgramFinished);
  }

  bool finished() {
    std::lock_guard lock(finished_mutex_);
    return finished_;
  }

  // Our X window, to recognise its destruction by another client among the X events SDL passes on.
  void watch_x_window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_.sdl_window(), &info) && info.subsystem == SDL_SYSWM_X11) {
      x_window_ = info.info.x11.window;
      x_display.store(info.info.x11.display);
      SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
  }

  void say_display_lost() {
    if (!display_lost_.exchange(true)) std::fprintf(stderr, "%s: display connection lost\n", program_.name);
  }

  // From the program's thread: a line the title shows for a while.
  void post_title_note(const std::string& note) {
    {
      std::lock_guard lock(note_mutex_);
      posted_note_ = note;
    }
    platform_.push_loop_event(SdlPlatform::kTitleChange);
  }

  // The window's title: the program's name, and what the user should know now that the window shows no
  // text of its own: a picture saved or not (for a few seconds), or that the program waits for a key
  // after a picture.
  void update_title(std::int64_t now) {
    {
      std::lock_guard lock(note_mutex_);
      if (posted_note_) {
        shown_note_ = std::move(*posted_note_);
        posted_note_.reset();
        note_until_ = now + kTitleNoteTime;
      }
    }
    if (note_until_ != INT64_MAX && now >= note_until_) {
      shown_note_.clear();
      note_until_ = INT64_MAX;
    }
    std::string title = program_.name;
    if (!shown_note_.empty()) {
      title += " - " + shown_note_;
    } else if (platform_.waiting_for_key() && capture_.stepped()) {
      title += " - waiting for a key";
    }
    if (title != title_) {
      title_ = title;
      SDL_SetWindowTitle(window_.sdl_window(), title_.c_str());
    }
  }

  // Waits for the next event. It sleeps without a limit unless there may be something to present: then
  // until the next display refresh at most. A program that is drawing keeps the loop on the refresh
  // cadence (it sleeps only after a whole refresh without news), so that its short waits for the sound
  // queue do not each cost the loop a wake-up of its own. News held back until their sound is heard need
  // no refreshes meanwhile: while the program waits, the loop sleeps until they are due.
  bool next_event(SDL_Event& event, std::int64_t next_frame) {
    const services::Framebuffer* frame = platform_.wanted_screen();
    const bool shown = frame != nullptr && window_.visible() && !display_lost_.load();
    bool sleep = !shown;
    const auto nothing_to_show = [&] {
      return !window_.has_news(*frame) ||
             (held_version_ != 0 && frame->version.load(std::memory_order_acquire) == held_version_);
    };
    if (shown && nothing_to_show() && monotonic_now_ns() >= next_frame && platform_.loop_may_sleep()) {
      // The program sits in a wait and draws nothing until it leaves it and says so. Its drawing up to
      // the wait is published by now: looked at once more, it may still have to be shown first.
      sleep = nothing_to_show();
      if (!sleep) platform_.loop_awake();
    }
    // The pointer is hidden after a while without movement: its deadline, if it has one, limits any wait.
    const std::int64_t now = monotonic_now_ns();
    // A picture held back until its sound is heard limits any wait too.
    const std::int64_t until = std::min(
        {sleep ? INT64_MAX : next_frame, pointer_.update(now), note_until_, shown ? held_until_ : INT64_MAX});
    bool got = false;
    if (until == INT64_MAX) {
      got = SDL_WaitEvent(&event) != 0;
    } else {
      const std::int64_t wait_ns = std::max<std::int64_t>(0, until - now);
      got = SDL_WaitEventTimeout(&event, static_cast<int>((wait_ns + kMillisecond - 1) / kMillisecond)) != 0;
    }
    if (sleep && shown) platform_.loop_awake();
    return got;
  }

  void loop() {
    const std::int64_t period = window_.refresh_period_ns();
    std::int64_t next_frame = monotonic_now_ns();
    while (!finished()) {
      SDL_Event event;
      if (next_event(event, next_frame)) {
        handle(event);
        while (SDL_PollEvent(&event)) handle(event);
      }
      translator_.flush(platform_);
      if (!display_lost_.load() && !window_gone_.load()) update_title(monotonic_now_ns());
      if (window_gone_.load() && !display_lost_.load()) {
        window_.lost();
        say_display_lost();
        request_quit();
      }
      if (display_lost_.load()) {
        // SDL wakes its loop through the window, which is gone: the program's end is waited for here.
        std::unique_lock lock(finished_mutex_);
        finished_changed_.wait(lock, [this] { return finished_; });
        break;
      }
      const services::Framebuffer* frame = platform_.wanted_screen();
      if (frame == nullptr && shown_frame_ != nullptr) {
        close_window(*shown_frame_);
        // The program gives the display back only at its end, which comes next: nothing is left to show,
        // and without a window SDL has nothing to wake its loop through.
        std::unique_lock lock(finished_mutex_);
        finished_changed_.wait(lock, [this] { return finished_; });
        break;
      }
      if (frame != nullptr) shown_frame_ = frame;
      window_.set_visible(frame != nullptr);
      const std::int64_t now = monotonic_now_ns();
      held_until_ = INT64_MAX;
      // A picture whose sound is heard now is shown at once; the live frame at most once a refresh. A frame
      // held back for --calm is tried again at the next refresh, not at once.
      const services::Framebuffer* picture =
          frame != nullptr ? platform_.next_picture(*frame, now, held_until_) : nullptr;
      // The live frame as it stands waits for its sound: nothing to look at before held_until_ unless the
      // program draws more.
      held_version_ = frame != nullptr && picture == nullptr && held_until_ != INT64_MAX
                          ? frame->version.load(std::memory_order_acquire)
                          : 0;
      bool shown_now = false;
      if (picture != nullptr && (picture != frame || now >= next_frame) &&
          ((shown_now = window_.present(*picture)) || window_.held_back())) {
        if (shown_now) platform_.presented(*picture, now);
        next_frame = std::max(next_frame, now);
        next_frame += period;
        if (next_frame <= now) next_frame = now + period;
      } else if (frame != nullptr && picture == nullptr && now >= next_frame && window_.has_news(*frame)) {
        // The live frame's news wait for their sound: look again at the next refresh, or when the picture
        // held back is due, not at once.
        next_frame = now + period;
      }
    }
  }

  // The program has given the display back: whatever it drew last is shown, whether or not a refresh has
  // come since, and the window goes at once, before the rest of the ending (threads joined, sound closed).
  void close_window(const services::Framebuffer& last) {
    if (window_.visible()) window_.present(last);
    window_closed_.store(true);
    window_.close();
  }

  void request_quit() {
    watch_.quit_requested();
    platform_.quit_requested();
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
      case SDL_SYSWMEVENT:
        if (event.syswm.msg->subsystem == SDL_SYSWM_X11) {
          const XEvent& x = event.syswm.msg->msg.x11.event;
          if (x.type == DestroyNotify && x.xdestroywindow.window == x_window_ && !window_closed_.load())
            window_gone_.store(true);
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
        translator_.handle(event, platform_);
        break;
      case SDL_TEXTINPUT:
        translator_.handle(event, platform_);
        break;
      case SDL_MOUSEMOTION:
        pointer_.moved(monotonic_now_ns());
        break;
      default:
        if (event.type == loop_event_ && event.user.code == SdlPlatform::kQuitSignal) request_quit();
        // The other loop events only wake the loop; what changed is read after the events.
        break;
    }
  }

  const platform::Program& program_;
  SdlWindow& window_;
  Uint32 loop_event_;
  QuitWatch& watch_;
  SdlPlatform platform_;
  std::unique_ptr<session::ContinuingPlatform> continuing_;
  services::Machine machine_{continuing_ ? static_cast<services::Platform&>(*continuing_) : platform_};
  session::LiveSession session_;
  session::SessionCapture& capture_ = session_.capture();
  SdlKeyTranslator translator_;
  PointerHider pointer_{monotonic_now_ns()};
  std::thread program_thread_;
  std::thread::id main_thread_;
  std::mutex finished_mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;  // under finished_mutex_
  std::atomic<int> status_{1};
  Window x_window_ = 0;
  const services::Framebuffer* shown_frame_ = nullptr;  // the frame the program asked to show, once it did
  std::atomic<bool> window_closed_{false};              // by us, at the program's end
  std::mutex note_mutex_;
  std::optional<std::string> posted_note_;  // under note_mutex_: a new note for the title
  std::string shown_note_;                  // the note in the title now, shown until note_until_
  std::int64_t note_until_ = INT64_MAX;
  std::string title_ = program_.name;
  std::atomic<bool> window_gone_{false};
  std::atomic<bool> display_lost_{false};
  std::int64_t held_until_ = INT64_MAX;  // when a picture held back for its sound is due
  std::uint64_t held_version_ = 0;       // the live frame's version while its news wait for sound; 0: none
};

extern "C" int on_x_error(Display*, XErrorEvent* error) {
  if (EventLoop* loop = x_handlers_target.load()) loop->x_error(error->resourceid, error->error_code);
  return 0;  // never Xlib's default, which prints the error and exits under our threads' feet
}

extern "C" int on_x_connection_broken(Display*) {
  if (EventLoop* loop = x_handlers_target.load()) loop->connection_broken();
  _exit(1);
}

// Xlib is SDL's, loaded by it at run time: the handlers are set through the same library.
// A wake-up that SDL sent to the window just as it went away comes back as an error only when Xlib next
// reads the connection; reading it now, under our handler, lets such an error pass.
void settle_x_errors() {
  Display* display = x_display.load();
  if (display == nullptr) return;
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  using Sync = int (*)(Display*, int);
  if (auto sync = reinterpret_cast<Sync>(dlsym(xlib, "XSync"))) sync(display, 0);
  dlclose(xlib);
}

void install_x_handlers() {
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  using ErrorHandler = int (*)(Display*, XErrorEvent*);
  using IoErrorHandler = int (*)(Display*);
  using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
  using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
  if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"))) set(on_x_error);
  if (auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler")))
    set(on_x_connection_broken);
  dlclose(xlib);  // SDL keeps it loaded
}

}  // namespace

int run_program(const Program& program, const session::Options& options) {
  // Before SDL starts any thread: the quit signals are the watch's from now until the process ends.
  QuitWatch watch(program.name, kEndingGrace);
  // A display connection that breaks is reported as such, not ended by a write to its closed socket.
  signal(SIGPIPE, SIG_IGN);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl2_platform::SoundOutput::prefer_server_buffer();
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
  const bool x11 = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
  int status = 1;
  bool display_lost = false;
  {
    SdlWindow window;
    if (!window.open(program.name, options.scale, options.fullscreen)) {
      report_no_display(program.name, SDL_GetError());
    } else {
      if (program.icon_argb != nullptr) window.set_icon(program.icon_argb, program.icon_size);
      window.set_calm(options.calm);
      const Uint32 loop_event = SDL_RegisterEvents(1);
      EventLoop loop(program, options, window, loop_event, watch);
      if (x11) {
        x_handlers_target.store(&loop);
        install_x_handlers();
      }
      loop.record_to(options);
      status = loop.run();
      display_lost = loop.display_lost();
    }
    if (display_lost) window.lost();
  }
  // After a lost display SDL's own end would wait on X for good; the process ends without it.
  // On X, SDL_Quit also puts back Xlib's default error handler before it closes the display, and a wake-up
  // SDL sent to the window just as it went away then comes back as an error that exits with status 1. The
  // window and the sound are already closed; the display connection closes with the process.
  if (!display_lost) {
    if (x11)
      settle_x_errors();
    else
      SDL_Quit();
  }
  return status;
}

}  // namespace platform
