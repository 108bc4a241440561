// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/quit_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "sdl2_platform/wake_sequence.h"

namespace sdl2_platform {

namespace {

constexpr std::int64_t kMillisecond = 1000000;

// Only signals the process does not ignore are watched, so a signal that was ignored when the
// process started stays ignored.
sigset_t quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaddset(&set, signal);
  }
  return set;
}

}  // namespace

// The signals are blocked on the constructing thread before the watch thread starts, so that
// thread and any started later from here inherit the mask, and the signals arrive only through the
// signalfd.
QuitWatch::QuitWatch(const char* name, std::int64_t grace_ns) : name_(name), grace_ns_(grace_ns) {
  const sigset_t set = quit_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signals_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  poke_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { watch(); });
}

QuitWatch::~QuitWatch() {
  // This is set before the poke, so the woken thread sees it once poll returns and then returns
  // itself.
  stopping_.store(true);
  poke();
  thread_.join();
  close(signals_);
  close(poke_);
}

void QuitWatch::set_target(std::function<void()> on_quit_signal) {
  std::lock_guard lock(target_mutex_);
  target_ = std::move(on_quit_signal);
  // A signal that came before any target was set is passed on to the new target at once.
  if (signalled_ && target_) target_();
}

void QuitWatch::quit_requested() {
  if (!quit_.exchange(true)) poke();
}

void QuitWatch::program_finished() {
  if (!finished_.exchange(true)) poke();
}

void QuitWatch::poke() {
  const std::uint64_t one = 1;
  if (write(poke_, &one, sizeof one) < 0) {
    // An eventfd write fails only when its counter is full, and then the thread is awake anyway.
  }
}

void QuitWatch::watch() {
  std::int64_t quit_at = -1;
  for (;;) {
    pollfd fds[2] = {{signals_, POLLIN, 0}, {poke_, POLLIN, 0}};
    int timeout_ms = -1;
    if (quit_at >= 0 && !finished_.load()) {
      const std::int64_t left = quit_at + grace_ns_ - monotonic_now_ns();
      // The time left is rounded up to whole milliseconds, so poll does not wake just short of the
      // deadline and spin: with 2.5 ms left it waits 3 ms.
      timeout_ms = static_cast<int>(std::max<std::int64_t>(0, (left + kMillisecond - 1) / kMillisecond));
    }
    poll(fds, 2, timeout_ms);
    std::uint64_t count = 0;
    // Emptying the eventfd counter lets the next poll sleep again.
    if (read(poke_, &count, sizeof count) < 0) count = 0;
    if (stopping_.load()) return;
    bool signalled = false;
    signalfd_siginfo info{};
    while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) signalled = true;
    // The grace is counted only from the first signal or quit request.
    if (quit_at < 0 && (signalled || quit_.load())) quit_at = monotonic_now_ns();
    if (signalled) {
      std::lock_guard lock(target_mutex_);
      if (!signalled_) {
        signalled_ = true;
        if (target_) target_();
      }
    }
    // If the grace runs out before program_finished, the process ends at once with status 1, and
    // destructors and exit handlers do not run.
    if (quit_at >= 0 && !finished_.load() && monotonic_now_ns() - quit_at >= grace_ns_) {
      std::fprintf(stderr, "%s: did not end within %g s of the request to quit; stopped\n", name_,
                   static_cast<double>(grace_ns_) / 1e9);
      _exit(1);
    }
  }
}

}  // namespace sdl2_platform
