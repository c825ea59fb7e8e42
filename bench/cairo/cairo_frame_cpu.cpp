// The cairo peer's frames timed in CPU time as well as wall-clock time: the peer itself reports
// wall clock only, which on a busy machine counts the time others run. compare_with_cairo.sh
// builds this with the peer's source, which lies outside the repository
// (../shared/peers/cairo-dial/peer_cairo.cpp): the file is included whole, its main renamed, and
// its own DrawFrame draws the frames, exactly as in the peer's timed loop (timeline frame 3 + i
// for measured frame i, after three frames of warm-up, on one surface).
//
//   cairo_frame_cpu --width W --height H --size S --frames N [--text] [the peer's other options]
// prints "CAIRO,W,H,S,N,<median CPU ms a frame>,<median wall ms a frame>".
#ifndef PEER_SOURCE
#error "build with -DPEER_SOURCE='\"/path/to/peer_cairo.cpp\"'"
#endif
#define main peer_cairo_main
#include PEER_SOURCE
#undef main

#include <ctime>

namespace {

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, o.width, o.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return 1;
  for (int f = 0; f < kWarmup; ++f) DrawFrame(surface, dial::Make(o.width, o.height, o.size, f), o);
  std::vector<double> cpu, wall;
  for (int i = 0; i < o.frames; ++i) {
    const dial::Geometry d = dial::Make(o.width, o.height, o.size, kWarmup + i);
    const double cpu_start = ThreadCpuMs();
    const auto wall_start = Clock::now();
    DrawFrame(surface, d, o);
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - wall_start).count());
    cpu.push_back(ThreadCpuMs() - cpu_start);
  }
  cairo_surface_destroy(surface);
  std::printf("CAIRO,%d,%d,%g,%d,%.3f,%.3f\n", o.width, o.height, o.size, o.frames, MedianOf(cpu),
              MedianOf(wall));
  return 0;
}
