// Whole frames of the real module rendered through the reference host at 1920×1080, on the smart
// path, at 8, 16 and 32 bits, with the dial centred at Size 200 (the default) and Size 1000 (a dial
// filling the frame's height). The host's iterate suite spreads each frame over its worker
// threads (one per core). Frames step through two seconds of a 30 fps timeline, so the pointers,
// trails and pulse rings take all their positions.
//
//   Frame/<depth>/<size>: the time column is milliseconds per frame (wall clock); the CPU column
//   is the process's CPU time per frame, every thread counted.
//   Counters:
//     median_frame_ms     median wall time of 15 dial frames measured after the timed loop
//     cpu_frame_ms        median CPU time of the same frames, all threads summed
//     ns_per_empty_pixel  CPU time of a frame with the dial moved off the frame, divided by its
//                         pixels (median of 30 frames before the timed ones, same host and depth)
//     ns_per_dial_pixel   (cpu_frame_ms - empty pixels × ns_per_empty_pixel) / dial pixels, the
//                         dial pixels being those whose sample point lies within outer_limit
//     dial_pixels, threads
//   EmptyFrame/<depth>: the off-frame dial alone, for reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "refhost/effect_params.h"
#include "refhost/host.h"
#include "refhost/param_store.h"
#include "refhost/render.h"
#include "refhost/worlds.h"

namespace {

using refhost::Depth;

constexpr A_long kWidth = 1920;
constexpr A_long kHeight = 1080;
constexpr int kTimelineFrames = 60;

struct Bench {
  std::unique_ptr<refhost::Host> host;
  std::unique_ptr<refhost::World> layer;   // transparent, handed to the effect as it is
  std::unique_ptr<refhost::World> output;  // reused frame after frame
  refhost::FrameSettings settings;
  int frame = 0;

  Bench(Depth depth, double size) {
    host = std::make_unique<refhost::Host>(METRONOVA_MODULE_PATH);
    if (host->Register() != PF_Err_NONE || host->GlobalSetup().err != PF_Err_NONE ||
        refhost::SetupParams(*host).err != PF_Err_NONE) {
      std::cerr << "the module could not be set up\n";
      std::exit(1);
    }
    refhost::ParamStore& store = host->params();
    store.SetLayerSize(kWidth, kHeight);
    store.SetValue(*store.FindLabel("Anchor"), {{5, 0, 0, 0}});
    store.SetValue(*store.FindLabel("Size"), {{size, 0, 0, 0}});
    Place(true);
    layer = std::make_unique<refhost::World>(kWidth, kHeight, depth);
    output = std::make_unique<refhost::World>(kWidth, kHeight, depth);
    settings.depth = depth;
    settings.in_data.width = kWidth;
    settings.in_data.height = kHeight;
    settings.in_data.time_scale = 30;
    settings.in_data.time_step = 1;
    settings.in_data.local_time_step = 1;
    settings.layer = layer.get();
    settings.output_world = output.get();
  }

  // The dial in the frame's middle, or far off it.
  void Place(bool on_frame) {
    refhost::ParamStore& store = host->params();
    const double x = on_frame ? kWidth / 2.0 : -20000, y = on_frame ? kHeight / 2.0 : -20000;
    store.SetValue(*store.FindLabel("Position"), {{x, y, 0, 0}});
  }

  void Render() {
    settings.in_data.current_time = frame++ % kTimelineFrames;
    const refhost::FrameReport report = refhost::RenderFrame(*host, settings);
    if (report.err != PF_Err_NONE || !report.violations.empty()) {
      std::cerr << "the frame failed: error " << report.err << "\n";
      std::exit(1);
    }
  }

  // Medians over `count` frames of the wall time and of the CPU time of the whole process (every
  // thread), in nanoseconds. CPU time counts the work whatever else the machine is running.
  struct FrameTimes {
    double wall_ns, cpu_ns;
  };
  FrameTimes MedianFrame(int count) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < count; ++i) {
      const double cpu_start = ProcessCpuNs();
      const auto start = std::chrono::steady_clock::now();
      Render();
      wall.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
      cpu.push_back(ProcessCpuNs() - cpu_start);
    }
    return {Median(wall), Median(cpu)};
  }

  static double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
  static double ProcessCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
  }
};

// Pixels whose sample point lies within outer_limit (radius + 1) of the centre.
double DialPixels(double size) {
  const double cx = kWidth / 2.0, cy = kHeight / 2.0, limit = size * 0.5 + 1;
  double count = 0;
  for (A_long y = 0; y < kHeight; ++y) {
    for (A_long x = 0; x < kWidth; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      count += dx * dx + dy * dy <= limit * limit;
    }
  }
  return count;
}

void Frame(benchmark::State& state, Depth depth, double size) {
  Bench bench(depth, size);
  bench.Place(false);
  for (int i = 0; i < 5; ++i) bench.Render();
  const Bench::FrameTimes empty = bench.MedianFrame(30);
  bench.Place(true);
  for (int i = 0; i < 5; ++i) bench.Render();

  for (auto _ : state) bench.Render();

  // Per-pixel figures from medians of the dial frame and the empty frame on the same host, in
  // CPU time summed over the threads: a dial pixel costs what the frame costs beyond its
  // pixels' empty cost.
  const double pixels = double(kWidth) * kHeight;
  const double dial = DialPixels(size);
  const Bench::FrameTimes frame = bench.MedianFrame(15);
  const double empty_ns = empty.cpu_ns / pixels;
  state.counters["dial_pixels"] = dial;
  state.counters["threads"] = bench.host->workers().threads();
  state.counters["median_frame_ms"] = frame.wall_ns / 1e6;
  state.counters["cpu_frame_ms"] = frame.cpu_ns / 1e6;
  state.counters["ns_per_empty_pixel"] = empty_ns;
  state.counters["ns_per_dial_pixel"] = (frame.cpu_ns - empty_ns * (pixels - dial)) / dial;
}

void EmptyFrame(benchmark::State& state, Depth depth) {
  Bench bench(depth, 200);
  bench.Place(false);
  for (int i = 0; i < 5; ++i) bench.Render();
  for (auto _ : state) bench.Render();
  state.counters["ns_per_pixel"] = benchmark::Counter(
      double(state.iterations()) * kWidth * kHeight,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["threads"] = bench.host->workers().threads();
}

}  // namespace

BENCHMARK_CAPTURE(Frame, 8bit_size200, Depth::k8, 200.0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(Frame, 16bit_size200, Depth::k16, 200.0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(Frame, 32bit_size200, Depth::k32, 200.0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(Frame, 8bit_size1000, Depth::k8, 1000.0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(Frame, 16bit_size1000, Depth::k16, 1000.0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(Frame, 32bit_size1000, Depth::k32, 1000.0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(EmptyFrame, 8bit, Depth::k8)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(EmptyFrame, 16bit, Depth::k16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(EmptyFrame, 32bit, Depth::k32)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
