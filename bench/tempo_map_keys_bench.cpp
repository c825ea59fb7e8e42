// The cost of the hold keys for a 10-minute tempo map with 1,000 changes at arbitrary times, at
// 24 and at 60 frames a second, against reading the same map from its CSV text: the keys should
// cost no more than a small multiple of reading the file (and well under 50 ms).
//
//   DialKeys/24, DialKeys/60: the keys for the map at that frame rate.
//   ParseCsv: the map read from its CSV text, the work every use of --tempo-map does anyway.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "tempomap/beat_clock.h"
#include "tempomap/tempo_map.h"

namespace {

// 1,000 changes spread at random over 600 s, tempi from 60 to 200 BPM, as CSV text.
std::string TenMinuteCsv() {
  std::mt19937 random(1000);
  std::uniform_real_distribution<double> gap(0.2, 1.0), tempo(60, 200);
  std::string text = "seconds,bpm\n0,120\n";
  double seconds = 0;
  for (int i = 0; i < 1000; ++i) {
    seconds += gap(random) * 600.0 / 1000.0 * 1.66;
    char line[64];
    std::snprintf(line, sizeof line, "%.6f,%.4f\n", seconds, tempo(random));
    text += line;
  }
  return text;
}

const std::string& Csv() {
  static const std::string text = TenMinuteCsv();
  return text;
}

void DialKeys(benchmark::State& state) {
  const tempomap::TempoMap map = tempomap::ParseCsvTempoMap(Csv());
  const tempomap::FrameGrid grid{1, std::uint32_t(state.range(0))};
  std::size_t keys = 0;
  for (auto _ : state) {
    const auto computed = tempomap::DialKeys(map, grid, {1, 9999});
    keys = computed.size();
    benchmark::DoNotOptimize(computed.data());
  }
  state.counters["changes"] = double(map.changes.size());
  state.counters["last_change_s"] = map.changes.back().seconds;
  state.counters["keys"] = double(keys);
}
BENCHMARK(DialKeys)->Arg(24)->Arg(60)->Unit(benchmark::kMillisecond);

void ParseCsv(benchmark::State& state) {
  for (auto _ : state) {
    const tempomap::TempoMap map = tempomap::ParseCsvTempoMap(Csv());
    benchmark::DoNotOptimize(map.changes.data());
  }
}
BENCHMARK(ParseCsv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
