// SPDX-License-Identifier: GPL-2.0-or-later
// The tone player making samples: any entries (any divisor, lengths, silences) appended at any moment, pulled
// in pulls of any size. Checks: every sample is a number within [-1, 1]; a twin player stepped through the
// same pulls without a buffer, and a third that makes samples only for some pulls, take the same entries at
// the same units and show the same state after every pull.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "fuzz_machine.h"
#include "services/tone_player.h"

using namespace services;

namespace {

std::array<float, 1024> buffer;

void check_samples(std::int64_t frames) {
  for (std::int64_t i = 0; i < frames; ++i)
    if (!(std::fabs(buffer[static_cast<std::size_t>(i)]) <= 1.0f)) fuzz::fail("a sample outside [-1, 1]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  TonePlayer made, stepped, mixed;
  const int rate = in.ConsumeBool() ? 48000 : in.PickValueInArray({44100, 22050, 96000, 8000});
  for (TonePlayer* p : {&made, &stepped, &mixed}) p->prepare(rate);
  std::uint64_t appended = 0;

  // A sixth of a second of sound per input: enough for several tones and their edges.
  std::int64_t frames_left = 8192;
  while (in.remaining_bytes() > 0 && frames_left > 0) {
    if (in.ConsumeBool() && made.queue().appended() - made.status().taken < ToneQueue::kCapacity) {
      ToneEntry entry;
      entry.divisor = in.ConsumeIntegralInRange<std::uint16_t>(36, 65535);  // 32767 Hz and below, as queued
      entry.sound_units = in.ConsumeIntegralInRange<std::uint32_t>(0, 24);
      entry.silence_units = in.ConsumeIntegralInRange<std::uint16_t>(0, 6);
      for (TonePlayer* p : {&made, &stepped, &mixed}) p->queue().append(entry);
      ++appended;
    }
    const auto frames = std::min(frames_left, in.ConsumeIntegralInRange<std::int64_t>(1, 1024));
    frames_left -= frames;
    const bool mixed_makes = in.ConsumeBool();
    stepped.render(nullptr, frames);
    mixed.render(mixed_makes ? buffer.data() : nullptr, frames);
    if (mixed_makes) check_samples(frames);
    made.render(buffer.data(), frames);
    check_samples(frames);
    const PlayerStatus a = made.status();
    for (const TonePlayer* p : {&stepped, &mixed}) {
      const PlayerStatus b = p->status();
      fuzz::check(a.taken == b.taken && a.units_left == b.units_left && a.phase == b.phase,
                  "a stepped player's state differs from the one making samples");
      fuzz::check(made.frames_rendered() == p->frames_rendered() &&
                      made.frames_to_next_change() == p->frames_to_next_change(),
                  "a stepped player's timing differs from the one making samples");
    }
  }
  for (std::uint64_t i = 0; i < appended && i < ToneQueue::kCapacity; ++i) {
    const std::uint64_t sequence = appended - 1 - i;
    fuzz::check(made.queue().slot(sequence).start_unit == stepped.queue().slot(sequence).start_unit &&
                    made.queue().slot(sequence).start_unit == mixed.queue().slot(sequence).start_unit,
                "an entry started at another unit when stepped");
  }
  return 0;
}
