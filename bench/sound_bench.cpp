// SPDX-License-Identifier: GPL-2.0-or-later
// The tone player's cost on the device thread: one second of sound per iteration at 48 kHz, so the time
// per iteration is the share of one core the player takes while it sounds.
#include <benchmark/benchmark.h>

#include <vector>

#include "services/tone_player.h"

namespace {

using services::TonePlayer;

constexpr int kRate = 48000;

// Keeps about 60 tones of `units` each waiting, rising from `low` Hz, as the program would.
void top_up(TonePlayer& player, std::uint32_t units, int low) {
  while (player.queue().appended() - player.status().taken < 60) {
    const int hz = low + static_cast<int>(player.queue().appended() % 500);
    player.queue().append({static_cast<std::uint16_t>(services::kToneClockHz / hz), units, 0});
  }
}

void run_second(benchmark::State& state, bool make_samples, std::uint32_t units, int low) {
  std::vector<float> block(512);
  for (auto _ : state) {
    state.PauseTiming();
    TonePlayer player;
    player.prepare(kRate);
    state.ResumeTiming();
    for (int done = 0; done < kRate; done += 512) {
      top_up(player, units, low);
      player.render(make_samples ? block.data() : nullptr, 512);
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * kRate);
}

// The highest tone the programs sound: the most edges a second.
void BM_HighestTone(benchmark::State& state) {
  run_second(state, true, 100000, 7259);
}
// Rectangle tones: a new pitch every 10 units.
void BM_RectangleTones(benchmark::State& state) {
  run_second(state, true, 10, 700);
}
// Sweep tones: a new pitch every 3 units.
void BM_SweepTones(benchmark::State& state) {
  run_second(state, true, 3, 640);
}
// Time passing with no samples made (the virtual backend without a listener).
void BM_HighestToneUnheard(benchmark::State& state) {
  run_second(state, false, 100000, 7259);
}

BENCHMARK(BM_HighestTone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RectangleTones)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SweepTones)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HighestToneUnheard)->Unit(benchmark::kMicrosecond);

}  // namespace
