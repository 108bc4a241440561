// SPDX-License-Identifier: GPL-2.0-or-later
// The tone queue and the tone player. The program appends tones at the queue's tail; the player, pulled by
// the sound device on the device's own thread, takes them from the head on its tick of one tone unit and
// makes a band-limited square wave of them. Nothing is locked: the queue is a single-writer, single-reader
// ring, and the player publishes its progress (entries taken, the phase and its units left) as one atomic
// word, so the program always sees a consistent snapshot.
// Depends on the seam (SoundSource) and the clock's constants.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "services/clock_random.h"
#include "services/platform.h"

namespace services {

// One entry of the tone queue.
struct ToneEntry {
  std::uint16_t divisor = 0;        // sounds at 1193182 / divisor Hz
  std::uint32_t sound_units = 0;    // tone units the tone sounds, at least 1
  std::uint16_t silence_units = 0;  // tone units of silence after it
};

inline constexpr std::int64_t kToneClockHz = 1193182;  // the tone's base clock: pitch = this / divisor
// A tone unit, 1/32 of a clock tick, is 2048 periods of the tick's clock.
inline constexpr std::int64_t kPeriodsPerToneUnit = kPeriodsPerTick / 32;

// Where boundary `unit` of the tone units falls on a sample clock of `rate`: at sample + remainder /
// kTickClockHz. Exact integers, so boundaries never drift however long the sound runs.
struct UnitBoundary {
  std::int64_t sample;
  std::int64_t remainder;
  // The first sample at or after the boundary: a change at the boundary applies from here.
  std::int64_t first_sample() const { return sample + (remainder != 0); }
  double time() const { return static_cast<double>(sample) + static_cast<double>(remainder) / kTickClockHz; }
};
UnitBoundary unit_boundary(std::int64_t unit, int rate);
// Tone units covered by `frames` samples, rounded up.
std::int64_t units_in_frames(std::int64_t frames, int rate);

enum class TonePhase : std::uint8_t { idle, sound, silence };

// What the player has done, as one snapshot.
struct PlayerStatus {
  std::uint64_t taken = 0;       // entries taken from the queue so far
  std::uint32_t units_left = 0;  // of the phase playing, counting the unit under way; 0 when idle
  TonePhase phase = TonePhase::idle;
};

// The waiting tones: a ring that only the program writes and only the player reads.
class ToneQueue {
 public:
  static constexpr std::uint64_t kCapacity = 64;

  struct Slot {
    ToneEntry entry;
    std::int64_t start_unit = -1;  // written by the player when it takes the entry
  };

  // Program side.
  std::uint64_t appended() const { return tail_.load(std::memory_order_relaxed); }
  void append(const ToneEntry& entry);
  // Entry `sequence` as appended; the program may read it while the player still holds it.
  const Slot& slot(std::uint64_t sequence) const { return slots_[sequence % kCapacity]; }

  // Player side.
  bool has_waiting(std::uint64_t taken) const { return tail_.load(std::memory_order_acquire) != taken; }
  Slot& slot_to_take(std::uint64_t sequence) { return slots_[sequence % kCapacity]; }

  void clear() { tail_.store(0, std::memory_order_relaxed); }

 private:
  std::array<Slot, kCapacity> slots_{};
  std::atomic<std::uint64_t> tail_{0};
};

class TonePlayer final : public SoundSource {
 public:
  // Silent, with every edge and the high pass rung out.
  bool at_rest() const noexcept;
  static constexpr int kBlepTaps = 64;  // length of the band-limited step; the output lags by half of it
  static constexpr double kLevel =
      0.21;  // square-wave amplitude; with the edges' overshoot, peaks near -12 dBFS
  static constexpr double kDcCutoffHz = 5;

  TonePlayer();

  // Program side. reset: empty and silent, unit 0 next; only while no device pulls the player.
  void reset();
  ToneQueue& queue() { return queue_; }
  const ToneQueue& queue() const { return queue_; }
  PlayerStatus status() const;
  // Frames made since the device started pulling.
  std::int64_t frames_rendered() const { return frames_rendered_.load(std::memory_order_acquire); }

  // SoundSource: prepare before the device starts, the rest on the device's thread. Rendered with no buffer,
  // the player steps from one tone-unit boundary to the next (queue and timing exact, no wave made);
  // samples wanted after that carry on the square wave at its level, without the old edges' ringing.
  void prepare(int sample_rate) noexcept override;
  void render(float* out, std::int64_t frames) noexcept override;
  std::int64_t frames_to_next_change() const noexcept override;
  bool settled() const noexcept override;
  std::int64_t start_frame(std::uint64_t sequence) const noexcept override;

 private:
  void step(std::int64_t frames) noexcept;
  void settle_wave() noexcept;
  void next_boundary() noexcept;
  std::int64_t first_unit_after(std::int64_t sample) const noexcept;
  void synthesise(float* out, std::int64_t frames) noexcept;
  void flip_edges_until(double time) noexcept;
  void start_tone(std::uint16_t divisor, double time) noexcept;
  void stop_tone(double time) noexcept;
  void add_step(double delta, double time) noexcept;
  void publish() noexcept;

  ToneQueue queue_;
  std::atomic<std::uint64_t> status_{0};
  std::atomic<std::int64_t> frames_rendered_{0};
  // The first sample of each entry taken, by sequence modulo the queue's capacity.
  std::array<std::atomic<std::int64_t>, ToneQueue::kCapacity> start_frames_{};

  // Everything below belongs to the device's thread once it pulls.
  int rate_ = 0;               // 0 until prepared: silent and still
  std::int64_t position_ = 0;  // the next sample to make
  std::int64_t next_unit_ = 0;
  std::int64_t next_unit_sample_ = 0;
  std::uint64_t taken_ = 0;
  ToneEntry current_{};
  TonePhase phase_ = TonePhase::idle;
  std::uint32_t units_left_ = 0;

  // The square wave: its level (+1, -1, or 0 in silence), half period in samples and next edge.
  int level_ = 0;
  double half_period_ = 0;
  double next_edge_ = 0;
  double samples_per_divisor_ = 0;  // half period per unit of divisor

  // Band-limited steps: `settled_` holds every step taken so far in full; `correction_` the part of the
  // recent steps' band-limited shape still to come, by sample (a ring of kBlepTaps).
  double settled_ = 0;
  std::array<double, kBlepTaps> correction_{};
  std::int64_t ringing_until_ = 0;  // the sample from which every correction so far has been played
  // False once time has passed without making samples: the steps and the high pass above are stale.
  bool wave_made_ = true;
  // DC-blocking high pass.
  double dc_coefficient_ = 0;
  double dc_last_in_ = 0;
  double dc_last_out_ = 0;
};

}  // namespace services
