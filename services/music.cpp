// SPDX-License-Identifier: GPL-2.0-or-later
// Music strings: octave, length and note commands read into tone-queue entries.
#include "music.h"

#include <algorithm>

#include "services/machine.h"

namespace services {

namespace {

// Divisors of the notes C to B of octave 0; octave n shifts them right by n bits.
constexpr std::uint16_t kNoteDivisors[12] = {18078, 17016, 16070, 15225, 14463, 13559,
                                             12761, 12052, 11418, 10847, 10220, 9642};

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

}  // namespace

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
          music.whole_note_units /
          static_cast<std::uint32_t>(own_length != -1 ? own_length : music.default_length);
      const std::uint32_t silence = length >> 3;
      notes.push_back({static_cast<std::uint16_t>(kNoteDivisors[semitone] >> music.octave), length - silence,
                       static_cast<std::uint16_t>(silence)});
    } else {
      illegal_function_call();
    }
  }
  return notes;
}

}  // namespace services
