// How long a song's tempo map takes to find: a 4-minute song at 44.1 kHz (a kick on every beat
// at 124 BPM over a held tone), through aubio's tracker and the fitting, on one thread. The
// counter `realtime` is how many seconds of sound one second of analysis covers; the goal is a
// 4-minute song in under 5 s, a `realtime` of at least 48.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tempomap/audio/audio_tempo_map.h"

namespace {

constexpr double kRate = 44100, kSeconds = 240, kBpm = 124;

std::vector<float> Song() {
  std::vector<float> sound(size_t(kSeconds * kRate));
  constexpr double pi = std::numbers::pi;
  for (size_t i = 0; i < sound.size(); ++i) {
    const double t = double(i) / kRate;
    const double since_beat = std::fmod(t, 60.0 / kBpm);
    const double kick = std::sin(2 * pi * (50 + 90 * std::exp(-since_beat * 25)) * since_beat) *
                        std::exp(-since_beat * 9);
    sound[i] = float(0.8 * kick + 0.1 * std::sin(2 * pi * 220 * t));
  }
  return sound;
}

void FindTempoMap(benchmark::State& state) {
  const std::vector<float> sound = Song();
  for (auto _ : state) {
    const tempomap::AudioTempoMap found =
        tempomap::TempoMapFromBeats(tempomap::TrackBeats(sound, kRate), 4);
    benchmark::DoNotOptimize(found.beats.data());
  }
  state.counters["realtime"] =
      benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FindTempoMap)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
