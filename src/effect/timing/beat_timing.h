// The per-frame tempo quantities: where the current time lies in beats and bars. Pure math on
// plain values; the host's records and calls are read by ComputeBeatTiming (host/frame_timing.h).
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

namespace metronova {

struct BeatTiming {
  double frame_rate = 0;         // frames per second of the host's time base
  double layer_time = 0;         // seconds, the host's current time
  double layer_offset = 0;       // seconds, composition time of the layer's time zero
  double elapsed_seconds = 0;    // seconds from the beat origin to now; negative before it
  double origin_layer_time = 0;  // the beat origin in layer time
  double bpm_now = 0;            // BPM at the current frame
  double beat_position = 0;      // beats since the origin; negative before it
  double beats_per_bar = 0;      // at least 1
  double bar_index = 0;          // whole bars, negative before the origin
  double beat_in_bar = 0;        // [0, beats_per_bar)
  double beat_fraction = 0;      // [0, 1)
  double bar_fraction = 0;       // [0, 1)
};

// Upper bound on the trapezoid steps (and so on BPM samples, which are one more).
inline constexpr int MAX_INTEGRATION_STEPS = 20000;

// Frame rate used when the host's time base cannot give one.
inline constexpr double kFallbackFrameRate = 30.0;

// The BPM at a layer time in seconds. A non-owning reference to any callable taking and
// returning a double: it allocates nothing, and the callable must outlive it.
class BpmCurve {
 public:
  template <class Curve>
  requires std::is_invocable_r_v<double, const Curve&, double> BpmCurve(
      const Curve& curve)  // implicit, so that a lambda can be passed as it is
      : curve_(&curve), call_([](const void* c, double t) -> double {
          return (*static_cast<const Curve*>(c))(t);
        }) {}

  double operator()(double layer_time) const { return call_(curve_, layer_time); }

 private:
  const void* curve_;
  double (*call_)(const void*, double);
};

// What one frame's timing is computed from, as plain values.
struct TimingInputs {
  int32_t current_time = 0;         // host ticks, counted from the layer's start
  int32_t time_step = 0;            // ticks per frame; 0 or below says nothing of the rate
  uint32_t time_scale = 0;          // ticks per second
  double bpm = 0;                   // BPM at the current time
  int32_t beats_per_bar = 0;        // counts as 1 when below 1
  double origin_offset_frames = 0;  // a positive offset moves beat 0 later
  bool animate_bpm = false;         // integrate the BPM curve instead of multiplying
  // Seconds from the composition's start to the layer's time zero, when the origin is the
  // composition start and the layer's place is known; absent, the origin is the layer's start.
  std::optional<double> comp_start_offset;
};

// A time in seconds as host ticks: floor(seconds x scale + 0.5), saturated to 32 bits.
int32_t SecondsToTicks(double seconds, uint32_t time_scale);

// Frames per second of a time base: scale / step, or kFallbackFrameRate when the step is 0 or
// below, the scale is 0 or the ratio is below 1e-6.
double FrameRateOf(int32_t time_step, uint32_t time_scale);

// Trapezoid steps for integrating over |elapsed_seconds| at one step per frame: the number of
// frames |e| x f when that is whole up to rounding, else the next whole number above it;
// clamped to 1 .. MAX_INTEGRATION_STEPS.
int IntegrationStepCount(double elapsed_seconds, double frame_rate);

// Beats between the origin (at origin_layer_time) and the current time (elapsed_seconds later).
// A constant tempo multiplies; with animate_bpm the curve is sampled once per frame from the
// origin towards the current time and integrated by the trapezoid rule. The curve is not called
// when animate_bpm is off or the current time is at the origin.
double BeatsElapsed(double elapsed_seconds, double origin_layer_time, double frame_rate,
                    double bpm_now, bool animate_bpm, BpmCurve bpm_at);

// A beat position within a few ulps (relative to its size) of a quarter beat, moved onto it;
// any other position as it is. The counters (bar, beat, quarter-beat tick) are taken by floor,
// so a sum that lands at 7.999999999999989 for 8 would show the beat before a frame late.
double SettleOnCountGrid(double beat_position);

// The whole timing of the frame the inputs describe; `bpm_at` serves BeatsElapsed.
BeatTiming BeatTimingAt(const TimingInputs& inputs, BpmCurve bpm_at);

}  // namespace metronova
