// SPDX-License-Identifier: GPL-2.0-or-later
#include "sdl2_platform/wake_sequence.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace sdl2_platform {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit integer");

std::uint32_t* futex_word(std::atomic<std::uint32_t>& a) {
  return reinterpret_cast<std::uint32_t*>(&a);
}

// Sleeps while *word == expected, until a wake whose bits meet `bits` or the absolute CLOCK_MONOTONIC time
// `deadline` (null: none). FUTEX_WAIT_BITSET takes an absolute deadline on CLOCK_MONOTONIC, so early
// returns need no recomputation.
void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* deadline,
                std::uint32_t bits) {
  syscall(SYS_futex, futex_word(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, deadline, nullptr,
          bits);
}

void futex_wake_all(std::atomic<std::uint32_t>& word, std::uint32_t bits) {
  syscall(SYS_futex, futex_word(word), FUTEX_WAKE_BITSET | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr,
          bits);
}

}  // namespace

std::int64_t monotonic_now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void WakeSequence::wake(Source source) noexcept {
  // seq_cst on both sides (here: bump, then look for sleepers; in wait: count in, then read the sequence)
  // means a sleeper either sees this bump or is seen here and woken.
  sequence_.fetch_add(1, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) != 0) futex_wake_all(sequence_, source);
}

void WakeSequence::wait(const std::function<bool()>& ready, std::int64_t deadline_ns, Source sources) {
  timespec deadline{};
  const bool timed = deadline_ns != INT64_MAX;
  if (timed) {
    deadline.tv_sec = static_cast<time_t>(deadline_ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(deadline_ns % 1000000000);
  }
  for (;;) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    const std::uint32_t seen = sequence_.load(std::memory_order_seq_cst);
    if (ready() || (timed && monotonic_now_ns() >= deadline_ns)) {
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    futex_wait(sequence_, seen, timed ? &deadline : nullptr, sources);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace sdl2_platform
