// The frames whose instructions bench/frame_instructions.sh counts under callgrind: the real
// module renders a centred 1920x1080 dial of the given Size and depth on one thread, at timeline
// frames 0, 10, ..., 50 (the pointers', trails' and pulses' positions of the render benchmark's
// two seconds). Only RenderCountedFrames is counted: the module's setup and a warm-up frame lie
// outside it.
//
// Usage: frame_instructions SIZE DEPTH   (DEPTH 8, 16 or 32)
#include <cstdio>
#include <cstdlib>

#include "frame_fixture.h"

namespace {

constexpr int kCountedFrames = 6;

// The frames callgrind counts (its --toggle-collect names this function).
[[gnu::noinline]] void RenderCountedFrames(bench_frames::Bench& bench) {
  for (int i = 0; i < kCountedFrames; ++i) {
    bench.frame = i * bench_frames::kTimelineFrames / kCountedFrames;
    bench.Render();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double size = argc == 3 ? std::atof(argv[1]) : 0;
  const int depth = argc == 3 ? std::atoi(argv[2]) : 0;
  if (!(size > 0) || (depth != 8 && depth != 16 && depth != 32)) {
    std::fprintf(stderr, "usage: frame_instructions SIZE DEPTH (a positive Size; depth 8, 16 or 32)\n");
    return 2;
  }
  bench_frames::Bench bench(refhost::Depth(depth), 1920, 1080, size, 1);
  bench.Render();  // warm-up: first-call work of the module and the host stays uncounted
  RenderCountedFrames(bench);
  std::printf("%d\n", kCountedFrames);
  return 0;
}
