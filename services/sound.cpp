// Sound and music services on the program's side: they turn tones and notes into queue entries, start the
// sound device at the first of them, and wait (blocking, through the machine) for room in the queue, for a
// note to be nearly over and for the player to fall idle.
#include "services/sound.h"

#include <algorithm>
#include <cmath>

#include "services/clock_random.h"
#include "services/machine.h"

namespace services {

namespace {

constexpr double kLongestDuration = 67108864;  // clock ticks
constexpr int kLowestFrequency = 37;
constexpr int kHighestFrequency = 32767;
constexpr double kUnitsPerTick = 32;
constexpr std::uint32_t kMusicReturnUnits = 10;  // play_music returns with this much of its last phase left

// The shallow queue: before an append, at most one earlier tone waits to start and the tone sounding is
// nearly over, so the sound trails the picture by at most two tones. False gives the deep queue, where up
// to kDeepQueueEntries tones wait.
constexpr bool kShallowQueue = true;
constexpr std::uint64_t kDeepQueueEntries = 32;

// Divisors of the notes C to B of octave 0; octave n shifts them right by n bits.
constexpr std::uint16_t kNoteDivisors[12] = {18078, 17016, 16070, 15225, 14463, 13559,
                                             12761, 12052, 11418, 10847, 10220, 9642};

void sync_log(SoundState& s);

void start_device(SoundState& s) {
  if (s.device != nullptr) return;
  Platform& platform = machine().platform;
  s.player.reset();
  s.log_index.fill(-1);
  s.log_synced = 0;
  s.format = platform.start_sound(s.player);
  s.device = &platform;
  s.units_per_pull =
      s.format.frames_per_pull > 0 ? units_in_frames(s.format.frames_per_pull, s.format.sample_rate) : 0;
}

void stop_device(SoundState& s) {
  if (s.device == nullptr) return;
  sync_log(s);
  s.device->stop_sound();
  s.device = nullptr;
}

// Fills in the start unit of every logged entry the player has taken since the last look. Called before
// each append, so a slot is read before it is written again.
void sync_log(SoundState& s) {
  if (s.device == nullptr) return;
  const std::uint64_t taken = s.player.status().taken;
  for (std::uint64_t sequence = s.log_synced; sequence < taken; ++sequence) {
    const std::int64_t index = s.log_index[sequence % ToneQueue::kCapacity];
    if (s.tone_log != nullptr && index >= 0 && index < static_cast<std::int64_t>(s.tone_log->size()))
      (*s.tone_log)[index].start_unit = s.player.queue().slot(sequence).start_unit;
  }
  s.log_synced = taken;
}

std::uint64_t waiting_entries(const SoundState& s, const PlayerStatus& status) {
  return s.player.queue().appended() - status.taken;
}

// Tone units the player has in hand: what is left of its phase and every waiting entry.
std::uint64_t units_ahead(const SoundState& s, const PlayerStatus& status) {
  std::uint64_t units = status.units_left;
  for (std::uint64_t sequence = status.taken; sequence < s.player.queue().appended(); ++sequence) {
    const ToneEntry& entry = s.player.queue().slot(sequence).entry;
    units += entry.sound_units + entry.silence_units;
  }
  return units;
}

// A real device makes a whole pull of samples at once and the program sees the player only between pulls;
// with the plain shallow rule the queue would run dry inside a pull and the sound would have gaps. So the
// sounding tone may have 1 + (one pull in units) left, and a queue that would not last a pull is always
// topped up. With no pull (the virtual backend) the rule is exactly the shallow one.
bool room_for_another(const SoundState& s) {
  const PlayerStatus status = s.player.status();
  const std::uint64_t waiting = waiting_entries(s, status);
  if (waiting >= ToneQueue::kCapacity) return false;
  if (!kShallowQueue) return waiting < kDeepQueueEntries;
  const std::uint64_t pull = static_cast<std::uint64_t>(s.units_per_pull);
  if (waiting <= 1 && status.units_left <= 1 + pull) return true;
  return pull > 0 && units_ahead(s, status) <= pull;
}

void append(const ToneEntry& entry) {
  SoundState& s = machine().sound;
  start_device(s);
  machine().wait([&s] { return room_for_another(s); });
  sync_log(s);
  const std::uint64_t sequence = s.player.queue().appended();
  s.log_index[sequence % ToneQueue::kCapacity] = -1;
  if (s.tone_log != nullptr) {
    s.log_index[sequence % ToneQueue::kCapacity] = static_cast<std::int64_t>(s.tone_log->size());
    s.tone_log->push_back({entry, -1});
  }
  s.player.queue().append(entry);
}

// Duration 0: at the next clock-tick boundary the player falls silent and everything queued is dropped.
void silence_at_next_tick() {
  Machine& m = machine();
  const std::int64_t tick = clock_ticks();
  while (clock_ticks() == tick) {
    const std::int64_t deadline =
        m.platform.monotonic_ns() + (tick_start_ns(tick + 1) - m.platform.ns_since_midnight());
    m.wait([] { return false; }, deadline);
  }
  stop_device(m.sound);
}

// Reads a music string: blanks skipped, letters in either case.
class MusicReader {
 public:
  explicit MusicReader(std::string_view text) : text_(text) {}

  // The next character that is not a blank, upper-cased; 0 at the end.
  char peek() {
    while (position_ < text_.size() && is_blank(text_[position_])) ++position_;
    if (position_ == text_.size()) return 0;
    const char c = text_[position_];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  char take() {
    const char c = peek();
    if (c != 0) ++position_;
    return c;
  }
  // A whole number, or -1 when none follows. Anything past four digits is out of every range.
  int number() {
    if (!is_digit(peek())) return -1;
    int value = 0;
    while (is_digit(peek())) value = std::min(value * 10 + (take() - '0'), 10000);
    return value;
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  std::string_view text_;
  std::size_t position_ = 0;
};

[[noreturn]] void illegal_function_call() {
  run_time_error(kIllegalFunctionCall);
}

int number_in_range(MusicReader& reader, int low, int high) {
  const int value = reader.number();
  if (value < low || value > high) illegal_function_call();
  return value;
}

// The entries of a whole music string; the settings it leaves go into `music`. Nothing is queued until the
// whole string has been read, so a bad string plays nothing.
std::vector<ToneEntry> read_music(std::string_view text, MusicState& music) {
  static constexpr int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
  MusicReader reader(text);
  std::vector<ToneEntry> notes;
  for (char command = reader.take(); command != 0; command = reader.take()) {
    if (command == 'O') {
      music.octave = number_in_range(reader, 0, 6);
    } else if (command == 'L') {
      music.default_length = number_in_range(reader, 1, 64);
    } else if (command >= 'A' && command <= 'G') {
      int semitone = kSemitones[command - 'A'];
      const char accidental = reader.peek();
      if (accidental == '#' || accidental == '+' || accidental == '-') {
        reader.take();
        const int change = accidental == '-' ? -1 : 1;
        if ((change < 0 && (command == 'C' || command == 'F')) ||
            (change > 0 && (command == 'E' || command == 'B')))
          illegal_function_call();
        semitone += change;
      }
      const int own_length = reader.number();
      if (own_length != -1 && (own_length < 1 || own_length > 64)) illegal_function_call();
      const std::uint32_t length =
          music.whole_note_units / (own_length != -1 ? own_length : music.default_length);
      const std::uint32_t silence = length >> 3;
      notes.push_back({static_cast<std::uint16_t>(kNoteDivisors[semitone] >> music.octave), length - silence,
                       static_cast<std::uint16_t>(silence)});
    } else {
      illegal_function_call();
    }
  }
  return notes;
}

}  // namespace

SoundState::~SoundState() {
  if (device != nullptr) device->stop_sound();
}

void play_tone(int frequency, double duration) {
  if (!(duration >= 0 && duration <= kLongestDuration)) illegal_function_call();
  if (duration == 0) {
    silence_at_next_tick();
    return;
  }
  if (frequency < kLowestFrequency || frequency > kHighestFrequency) illegal_function_call();
  const double units = round_half_even(duration * kUnitsPerTick);
  append({static_cast<std::uint16_t>(kToneClockHz / frequency),
          units == 0 ? 1u : static_cast<std::uint32_t>(units), 0});
}

void play_music(std::string_view text) {
  SoundState& s = machine().sound;
  MusicState music = s.music;
  const std::vector<ToneEntry> notes = read_music(text, music);
  s.music = music;
  for (const ToneEntry& note : notes) append(note);
  if (s.device == nullptr) return;
  machine().wait([&s] {
    const PlayerStatus status = s.player.status();
    return waiting_entries(s, status) == 0 && status.units_left <= kMusicReturnUnits;
  });
  sync_log(s);
}

void finish_sound() {
  Machine& m = machine();
  SoundState& s = m.sound;
  if (s.device == nullptr) return;
  m.wait([&s] {
    const PlayerStatus status = s.player.status();
    return waiting_entries(s, status) == 0 && status.phase == TonePhase::idle;
  });
  if (s.format.frames_per_pull > 0) {
    // The device may still hold the last pull unheard, and the last edge rings on for half a step: let it
    // pull once more past them. Bounded in time, in case the device stalls.
    const std::int64_t target = s.player.frames_rendered() + s.format.frames_per_pull + TonePlayer::kBlepTaps;
    const std::int64_t span_ns = (s.format.frames_per_pull + TonePlayer::kBlepTaps) * kNanosPerSecond /
                                 std::max(s.format.sample_rate, 1);
    m.wait([&s, target] { return s.player.frames_rendered() >= target; },
           m.platform.monotonic_ns() + 2 * span_ns + 100000000);
  }
  stop_device(s);
}

}  // namespace services
