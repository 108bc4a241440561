// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/tone_player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace services {

namespace {

// The band-limited unit step: a 64-tap Blackman-Harris windowed sinc, integrated and normalised, sampled
// at kOversampling points per sample over [-32, 32] samples around the edge. Built once, before any
// device pulls.
constexpr int kOversampling = 512;
constexpr int kHalfTaps = TonePlayer::kBlepTaps / 2;
constexpr int kTableSize = TonePlayer::kBlepTaps * kOversampling + 1;
constexpr double kCutoff = 0.45;  // of the sample rate: a little under half, so the window's slope ends there

struct StepTable {
  std::array<float, kTableSize> values;
  StepTable() {
    // Trapezoid integration at four times the table's resolution.
    constexpr int kFine = 4;
    const double h = 1.0 / (kOversampling * kFine);
    auto kernel = [](double u) {
      const double x = 2 * std::numbers::pi * kCutoff * u;
      const double sinc = u == 0 ? 1.0 : std::sin(x) / x;
      const double a = std::numbers::pi * u / kHalfTaps;
      const double window =
          0.35875 + 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) + 0.01168 * std::cos(3 * a);
      return sinc * window;
    };
    std::array<double, kTableSize> integral{};
    double sum = 0;
    double previous = kernel(-kHalfTaps);
    for (int i = 1; i < kTableSize; ++i) {
      for (int j = 1; j <= kFine; ++j) {
        const double u = -kHalfTaps + ((i - 1) * kFine + j) * h;
        const double value = kernel(u);
        sum += (previous + value) * h / 2;
        previous = value;
      }
      integral[static_cast<std::size_t>(i)] = sum;
    }
    for (std::size_t i = 0; i < kTableSize; ++i) values[i] = static_cast<float>(integral[i] / sum);
    values[kTableSize - 1] = 1.0f;
  }
};

const StepTable& step_table() {
  static const StepTable table;
  return table;
}

// Status word: entries taken (low 30 bits), units left (32 bits), phase (2 bits).
constexpr int kUnitsShift = 30;
constexpr int kPhaseShift = 62;
constexpr std::uint64_t kTakenMask = (std::uint64_t{1} << kUnitsShift) - 1;

}  // namespace

UnitBoundary unit_boundary(std::int64_t unit, int rate) {
  // Within some five years of sound at any rate up to 1 MHz the product fits 64 bits, and the division by
  // the constant clock becomes a multiplication; the 128-bit form is kept for the rest.
  constexpr std::int64_t kMaxRate = 1'000'000;
  constexpr std::int64_t kNarrowUnits =
      std::numeric_limits<std::int64_t>::max() / (kMaxRate * kPeriodsPerToneUnit);
  if (unit >= 0 && unit < kNarrowUnits && rate > 0 && rate <= kMaxRate) {
    const std::int64_t scaled = unit * rate * kPeriodsPerToneUnit;
    return {scaled / kTickClockHz, scaled % kTickClockHz};
  }
  const Int128 scaled = static_cast<Int128>(unit) * rate * kPeriodsPerToneUnit;
  return {static_cast<std::int64_t>(scaled / kTickClockHz), static_cast<std::int64_t>(scaled % kTickClockHz)};
}

std::int64_t units_in_frames(std::int64_t frames, int rate) {
  const Int128 periods = static_cast<Int128>(frames) * kTickClockHz;
  const Int128 per_unit = static_cast<Int128>(rate) * kPeriodsPerToneUnit;
  return static_cast<std::int64_t>((periods + per_unit - 1) / per_unit);
}

void ToneQueue::append(const ToneEntry& entry) {
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  Slot& slot = slots_[tail % kCapacity];
  slot.entry = entry;
  slot.start_unit = -1;
  tail_.store(tail + 1, std::memory_order_release);  // the entry and the count appear as one step
}

TonePlayer::TonePlayer() {
  step_table();
  reset();
}

void TonePlayer::reset() {
  queue_.clear();
  status_.store(0, std::memory_order_relaxed);
  frames_rendered_.store(0, std::memory_order_relaxed);
  rate_ = 0;
  position_ = 0;
  next_unit_ = 0;
  next_unit_sample_ = 0;
  taken_ = 0;
  current_ = {};
  phase_ = TonePhase::idle;
  units_left_ = 0;
  level_ = 0;
  half_period_ = 0;
  next_edge_ = 0;
  settled_ = 0;
  correction_.fill(0);
  ringing_until_ = 0;
  dc_last_in_ = 0;
  dc_last_out_ = 0;
  wave_made_ = true;
}

PlayerStatus TonePlayer::status() const {
  const std::uint64_t word = status_.load(std::memory_order_acquire);
  const std::uint64_t appended = queue_.appended();
  PlayerStatus s;
  s.taken = appended - ((appended - (word & kTakenMask)) & kTakenMask);
  s.units_left = static_cast<std::uint32_t>(word >> kUnitsShift);
  s.phase = static_cast<TonePhase>(word >> kPhaseShift);
  return s;
}

void TonePlayer::publish() noexcept {
  const std::uint64_t word = (taken_ & kTakenMask) | (std::uint64_t{units_left_} << kUnitsShift) |
                             (std::uint64_t{static_cast<std::uint8_t>(phase_)} << kPhaseShift);
  status_.store(word, std::memory_order_release);
}

void TonePlayer::prepare(int rate) noexcept {
  rate_ = rate;
  samples_per_divisor_ = static_cast<double>(rate) / (2.0 * kToneClockHz);
  dc_coefficient_ = 1.0 - 2 * std::numbers::pi * kDcCutoffHz / rate;
  next_unit_sample_ = unit_boundary(next_unit_, rate).first_sample();
}

std::int64_t TonePlayer::frames_to_next_change() const noexcept {
  if (rate_ == 0) return -1;
  if (phase_ == TonePhase::idle && !queue_.has_waiting(taken_)) return -1;
  return next_unit_sample_ - position_;
}

std::int64_t TonePlayer::start_frame(std::uint64_t sequence) const noexcept {
  // The status word (release after the store above) says whether the entry's slot holds its start; read
  // again after the slot, it says whether a later entry has taken the slot over meanwhile.
  const std::uint64_t taken = status().taken;
  if (sequence >= taken || taken - sequence > ToneQueue::kCapacity) return -1;
  const std::int64_t frame = start_frames_[sequence % ToneQueue::kCapacity].load(std::memory_order_relaxed);
  if (status().taken - sequence > ToneQueue::kCapacity) return -1;
  return frame;
}

bool TonePlayer::settled() const noexcept {
  return phase_ == TonePhase::idle && !queue_.has_waiting(taken_) && at_rest();
}

void TonePlayer::render(float* out, std::int64_t frames) noexcept {
  if (rate_ == 0) {
    if (out) std::fill(out, out + frames, 0.0f);
    return;
  }
  if (settled()) {
    // Nothing can change before a tone is queued: the unit boundaries in these frames would only count.
    if (out != nullptr) {
      if (!wave_made_) settle_wave();
      std::fill(out, out + frames, 0.0f);
    } else {
      wave_made_ = false;
    }
    position_ += frames;
    next_unit_ = first_unit_after(position_);
    next_unit_sample_ = unit_boundary(next_unit_, rate_).first_sample();
    frames_rendered_.store(position_, std::memory_order_release);
    return;
  }
  if (out == nullptr) {
    step(frames);
  } else {
    if (!wave_made_) settle_wave();
    std::int64_t done = 0;
    for (;;) {
      // A boundary is handled as soon as it is reached, so the state a caller sees after this call is the
      // state of the sample that comes next.
      if (position_ == next_unit_sample_) next_boundary();
      if (done == frames) break;
      const std::int64_t n = std::min(frames - done, next_unit_sample_ - position_);
      synthesise(out + done, n);
      done += n;
    }
  }
  frames_rendered_.store(position_, std::memory_order_release);
}

// Nobody listens: the player moves from one tone-unit boundary to the next, taking entries exactly as it
// would while making samples, and keeps only the square wave's level and next edge.
void TonePlayer::step(std::int64_t frames) noexcept {
  wave_made_ = false;
  const std::int64_t end = position_ + frames;
  for (;;) {
    if (position_ == next_unit_sample_) next_boundary();
    if (position_ == end) break;
    if (phase_ == TonePhase::idle && !queue_.has_waiting(taken_)) {
      // Idle with nothing waiting: the boundaries before `end` would only count units. Skip to the last of
      // them; an entry appended meanwhile is taken at the boundary after it, as it would be a moment later.
      const std::int64_t last = static_cast<std::int64_t>(static_cast<Int128>(end - 1) * kTickClockHz /
                                                          (static_cast<Int128>(rate_) * kPeriodsPerToneUnit));
      if (last >= next_unit_) {
        next_unit_ = last + 1;
        next_unit_sample_ = unit_boundary(next_unit_, rate_).first_sample();
      }
    }
    position_ = std::min(end, next_unit_sample_);
  }
}

// Samples wanted again after a stretch that made none: the wave goes on at its level, as if it had been
// sounding all along, with no edge still ringing.
void TonePlayer::settle_wave() noexcept {
  // Edges before the sample that comes next are past: only the level they leave matters.
  if (phase_ == TonePhase::sound) flip_edges_until(static_cast<double>(position_ - 1));
  settled_ = level_;
  correction_.fill(0);
  ringing_until_ = position_;
  dc_last_in_ = settled_;
  dc_last_out_ = settled_;
  wave_made_ = true;
}

// One tick of the player, at the exact (fractional) time of the boundary.
void TonePlayer::next_boundary() noexcept {
  const double time = unit_boundary(next_unit_, rate_).time();
  if (phase_ == TonePhase::sound) flip_edges_until(time);
  if (units_left_ > 0) --units_left_;
  if (units_left_ == 0) {
    if (phase_ == TonePhase::sound && current_.silence_units > 0) {
      phase_ = TonePhase::silence;
      units_left_ = current_.silence_units;
      stop_tone(time);
    } else if (queue_.has_waiting(taken_)) {
      ToneQueue::Slot& slot = queue_.slot_to_take(taken_);
      current_ = slot.entry;
      slot.start_unit = next_unit_;
      start_frames_[taken_ % ToneQueue::kCapacity].store(next_unit_sample_, std::memory_order_relaxed);
      ++taken_;
      start_tone(current_.divisor, time);
      phase_ = TonePhase::sound;
      units_left_ = std::max<std::uint32_t>(current_.sound_units, 1);
    } else {
      phase_ = TonePhase::idle;
      stop_tone(time);
    }
  }
  publish();
  ++next_unit_;
  next_unit_sample_ = unit_boundary(next_unit_, rate_).first_sample();
}

// The first unit boundary whose first sample comes after `sample`: the boundaries up to it are passed.
std::int64_t TonePlayer::first_unit_after(std::int64_t sample) const noexcept {
  const Int128 periods = static_cast<Int128>(sample) * kTickClockHz;
  return static_cast<std::int64_t>(periods / (static_cast<Int128>(rate_) * kPeriodsPerToneUnit)) + 1;
}

void TonePlayer::start_tone(std::uint16_t divisor, double time) noexcept {
  const double half_period = samples_per_divisor_ * std::max<std::uint16_t>(divisor, 1);
  if (level_ != 0) {
    // Straight from another tone: the wave goes on at its new rate from where it is in its half period,
    // so a change of pitch adds no edge of its own.
    next_edge_ = time + (next_edge_ - time) * (half_period / half_period_);
  } else {
    add_step(1, time);
    level_ = 1;
    next_edge_ = time + half_period;
  }
  half_period_ = half_period;
}

void TonePlayer::stop_tone(double time) noexcept {
  if (level_ == 0) return;
  add_step(-level_, time);
  level_ = 0;
}

void TonePlayer::flip_edges_until(double time) noexcept {
  if (!wave_made_ && next_edge_ <= time) {
    // Only the level and the next edge matter: jump over the edges rather than step through them.
    const double edges = std::floor((time - next_edge_) / half_period_) + 1;
    if (std::fmod(edges, 2.0) != 0) level_ = -level_;
    next_edge_ += edges * half_period_;
  }
  while (next_edge_ <= time) {
    add_step(-2 * level_, next_edge_);
    level_ = -level_;
    next_edge_ += half_period_;
  }
}

// A step of `delta` at `time`, in (position_ - 1, position_]. The output lags the edges by kHalfTaps
// samples, so the whole band-limited shape lies in samples position_ onwards.
void TonePlayer::add_step(double delta, double time) noexcept {
  if (!wave_made_) return;
  const float* table = step_table().values.data();
  const double offset = (static_cast<double>(position_) - time) * kOversampling;  // in [0, kOversampling)
  const int whole = static_cast<int>(offset);
  const double fraction = offset - whole;
  for (int i = 0; i < kBlepTaps; ++i) {
    const int index = i * kOversampling + whole;
    const double step = table[index] + (table[index + 1] - table[index]) * fraction;
    correction_[static_cast<std::size_t>((position_ + i) % kBlepTaps)] += delta * (step - 1.0);
  }
  settled_ += delta;
  ringing_until_ = position_ + kBlepTaps;
}

bool TonePlayer::at_rest() const noexcept {
  if (!wave_made_) return level_ == 0;
  return level_ == 0 && settled_ == 0 && dc_last_in_ == 0 && dc_last_out_ == 0 && position_ >= ringing_until_;
}

void TonePlayer::synthesise(float* out, std::int64_t frames) noexcept {
  const bool sounding = phase_ == TonePhase::sound;
  // Silence that has fully rung out is exact zeros: time passes without synthesis.
  if (!sounding && at_rest()) {
    std::fill(out, out + frames, 0.0f);
    position_ += frames;
    return;
  }
  for (std::int64_t i = 0; i < frames; ++i) {
    if (sounding) flip_edges_until(static_cast<double>(position_));
    double& correction = correction_[static_cast<std::size_t>(position_ % kBlepTaps)];
    const double in = settled_ + correction;
    correction = 0;
    double high_passed = in - dc_last_in_ + dc_coefficient_ * dc_last_out_;
    // The filter's decay towards zero would end in subnormal numbers, which are slow on every sample
    // after a long silence; far below one 16-bit step, the output is zero.
    if (std::fabs(high_passed) < 1e-20) high_passed = 0;
    dc_last_in_ = in;
    dc_last_out_ = high_passed;
    out[i] = static_cast<float>(high_passed * kLevel);
    ++position_;
  }
}

}  // namespace services
