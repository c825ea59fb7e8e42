// The fixture of the frame benchmarks: the real module on the reference host, set up for a
// centred dial of one size on a transparent layer, rendering frame after frame of a 30 fps
// timeline on the smart path.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <vector>

#include "refhost/effect_params.h"
#include "refhost/host.h"
#include "refhost/param_store.h"
#include "refhost/render.h"
#include "refhost/worlds.h"

namespace bench_frames {

using refhost::Depth;

inline constexpr int kTimelineFrames = 60;

inline double ProcessCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

inline double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

struct Bench {
  A_long width, height;
  std::unique_ptr<refhost::Host> host;
  std::unique_ptr<refhost::World> layer;   // transparent, handed to the effect as it is
  std::unique_ptr<refhost::World> output;  // reused frame after frame
  refhost::FrameSettings settings;
  int frame = 0;

  Bench(Depth depth, A_long w, A_long h, double size, int threads) : width(w), height(h) {
    host = std::make_unique<refhost::Host>(METRONOVA_MODULE_PATH);
    if (host->Register() != PF_Err_NONE || host->GlobalSetup().err != PF_Err_NONE ||
        refhost::SetupParams(*host).err != PF_Err_NONE) {
      std::cerr << "the module could not be set up\n";
      std::exit(1);
    }
    host->workers().SetThreads(threads);
    refhost::ParamStore& store = host->params();
    store.SetLayerSize(width, height);
    store.SetValue(*store.FindLabel("Anchor"), {{5, 0, 0, 0}});
    store.SetValue(*store.FindLabel("Size"), {{size, 0, 0, 0}});
    Place(true);
    layer = std::make_unique<refhost::World>(width, height, depth);
    output = std::make_unique<refhost::World>(width, height, depth);
    settings.depth = depth;
    settings.in_data.width = width;
    settings.in_data.height = height;
    settings.in_data.time_scale = 30;
    settings.in_data.time_step = 1;
    settings.in_data.local_time_step = 1;
    settings.layer = layer.get();
    settings.output_world = output.get();
  }

  // The dial in the frame's middle, or far off it.
  void Place(bool on_frame) {
    refhost::ParamStore& store = host->params();
    const double x = on_frame ? width / 2.0 : -20000, y = on_frame ? height / 2.0 : -20000;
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
      wall.push_back(
          std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
              .count());
      cpu.push_back(ProcessCpuNs() - cpu_start);
    }
    return {Median(wall), Median(cpu)};
  }

  // Pixels whose sample point lies within outer_limit (radius + 1) of the centre.
  double DialPixels(double size) const {
    const double cx = width / 2.0, cy = height / 2.0, limit = size * 0.5 + 1;
    double count = 0;
    for (A_long y = 0; y < height; ++y) {
      for (A_long x = 0; x < width; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        count += dx * dx + dy * dy <= limit * limit;
      }
    }
    return count;
  }
};

}  // namespace bench_frames
