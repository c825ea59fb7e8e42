// Whole frames of the real module rendered through the reference host on the smart path, with
// the dial centred, and the floor of the host's own pixel loop. Frames step through two seconds
// of a 30 fps timeline, so the pointers, trails and pulse rings take all their positions.
//
//   Frame/<depth>/<W>x<H>/size:<S>/threads:<T>: the time column is milliseconds per frame (wall
//     clock), the CPU column the process's CPU time per frame, every thread counted. The host's
//     pixel loop runs on T threads (the calling one included).
//   Counters:
//     median_frame_ms     median wall time of 15 dial frames measured after the timed loop
//     cpu_frame_ms        median CPU time of the same frames, all threads summed
//     ns_per_empty_pixel  CPU time of a frame with the dial moved off the frame, divided by its
//                         pixels (median of 30 frames before the timed ones, same host and depth):
//                         the host's loop and the pixel function deciding there is nothing to draw
//     ns_per_dial_pixel   (cpu_frame_ms - empty pixels × ns_per_empty_pixel) / dial pixels, the
//                         dial pixels being those whose sample point lies within outer_limit
//     dial_pixels, threads
//   HostLoop/<depth>: the host's iterate suite over a 1920×1080 world with a pixel function that
//     does nothing, on the calling thread alone; ns_per_pixel is CPU time per pixel.
//   BareCalls: the same function called through a pointer for every pixel of a 1920×1080 world by
//     the plainest loop, no host around it: what a call per pixel costs on this machine, the
//     floor under any host's loop.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "frame_fixture.h"
#include "refhost/iterate_suites.h"
#include "refhost/worlds.h"

namespace {

using bench_frames::Bench;
using refhost::Depth;

void Frame(benchmark::State& state, Depth depth, A_long width, A_long height, double size,
           int threads) {
  Bench bench(depth, width, height, size, threads);
  bench.Place(false);
  for (int i = 0; i < 5; ++i) bench.Render();
  const Bench::FrameTimes empty = bench.MedianFrame(30);
  bench.Place(true);
  for (int i = 0; i < 5; ++i) bench.Render();

  for (auto _ : state) bench.Render();

  // Per-pixel figures from medians of the dial frame and the empty frame on the same host, in
  // CPU time summed over the threads: a dial pixel costs what the frame costs beyond its
  // pixels' empty cost.
  const double pixels = double(bench.width) * bench.height;
  const double dial = bench.DialPixels(size);
  const Bench::FrameTimes frame = bench.MedianFrame(15);
  const double empty_ns = empty.cpu_ns / pixels;
  state.counters["dial_pixels"] = dial;
  state.counters["threads"] = bench.host->workers().threads();
  state.counters["median_frame_ms"] = frame.wall_ns / 1e6;
  state.counters["cpu_frame_ms"] = frame.cpu_ns / 1e6;
  state.counters["ns_per_empty_pixel"] = empty_ns;
  state.counters["ns_per_dial_pixel"] = (frame.cpu_ns - empty_ns * (pixels - dial)) / dial;
}

template <class Pixel>
PF_Err Nothing(void*, A_long, A_long, Pixel*, Pixel*) {
  return PF_Err_NONE;
}

template <class Pixel, class Suite>
void HostLoop(benchmark::State& state, const Suite& suite, Depth depth) {
  constexpr A_long kWidth = 1920, kHeight = 1080;
  refhost::World src(kWidth, kHeight, depth), dst(kWidth, kHeight, depth);
  for (auto _ : state) {
    // No in_data: outside a command the calling thread does the whole pass.
    const PF_Err err = suite.iterate(nullptr, 0, kHeight, src.get(), nullptr, nullptr,
                                     Nothing<Pixel>, dst.get());
    if (err != PF_Err_NONE) state.SkipWithError("iterate failed");
  }
  state.counters["ns_per_pixel"] =
      benchmark::Counter(double(state.iterations()) * kWidth * kHeight,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BareCalls(benchmark::State& state) {
  constexpr A_long kWidth = 1920, kHeight = 1080;
  std::vector<PF_Pixel8> in(kWidth), out(kWidth);
  // Read through a volatile so that the compiler cannot see the callee and drop the calls.
  PF_Err (*volatile function)(void*, A_long, A_long, PF_Pixel8*, PF_Pixel8*) = Nothing<PF_Pixel8>;
  for (auto _ : state) {
    const auto call = function;
    PF_Err any = PF_Err_NONE;
    for (A_long y = 0; y < kHeight; ++y) {
      for (A_long x = 0; x < kWidth; ++x) any |= call(nullptr, x, y, &in[x], &out[x]);
    }
    benchmark::DoNotOptimize(any);
  }
  state.counters["ns_per_pixel"] =
      benchmark::Counter(double(state.iterations()) * kWidth * kHeight,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RegisterFrames() {
  const struct {
    A_long width, height, size, threads;
  } frames[] = {
      {1920, 1080, 200, 2},  {1920, 1080, 1000, 2}, {1920, 1080, 200, 1},
      {1920, 1080, 1000, 1}, {3840, 2160, 400, 2},  {3840, 2160, 2000, 2},
  };
  for (const auto& f : frames) {
    for (int depth : {8, 16, 32}) {
      // Beyond the main figures (1920×1080 on two threads) 8-bit frames only.
      if (depth != 8 && (f.width != 1920 || f.threads != 2)) continue;
      const std::string name = "Frame/" + std::to_string(depth) + "bit/" +
                               std::to_string(f.width) + "x" + std::to_string(f.height) +
                               "/size:" + std::to_string(f.size) +
                               "/threads:" + std::to_string(f.threads);
      benchmark::RegisterBenchmark(name.c_str(), [depth, f](benchmark::State& state) {
        Frame(state, Depth(depth), f.width, f.height, f.size, int(f.threads));
      })->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
    }
  }
  benchmark::RegisterBenchmark("BareCalls", BareCalls)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("HostLoop/8bit", [](benchmark::State& s) {
    HostLoop<PF_Pixel8>(s, refhost::Iterate8Suite(), Depth::k8);
  })->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("HostLoop/16bit", [](benchmark::State& s) {
    HostLoop<PF_Pixel16>(s, refhost::Iterate16Suite(), Depth::k16);
  })->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("HostLoop/32bit", [](benchmark::State& s) {
    HostLoop<PF_PixelFloat>(s, refhost::IterateFloatSuite(), Depth::k32);
  })->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

}  // namespace

int main(int argc, char** argv) {
  RegisterFrames();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
