#include "effect/timing/beat_timing.h"

#include <cmath>

#include "effect/numbers.h"

namespace metronova {
namespace {

constexpr double kMinFrameRate = 1e-6;
constexpr double kMinUsableFrameRate = 1e-9;
constexpr double kAtOrigin = 1e-12;

// A distance within this share of a frame from a whole number of frames is that many frames:
// a time of k frames, formed from ticks, comes back a few ulps either side of k.
constexpr double kWholeFrameTolerance = 1e-9;

// How far, relative to the position, a beat position may lie from a quarter beat and still
// count as on it. Far above the rounding of the longest integration, far below anything a
// pointer or trail could show.
constexpr double kCountGridTolerance = 1e-11;

// A time base without ticks per second cannot place the current time; it counts as time 0.
double LayerTimeOf(int32_t current_time, uint32_t time_scale) {
  return time_scale == 0 ? 0.0 : double(current_time) / double(time_scale);
}

}  // namespace

int32_t SecondsToTicks(double seconds, uint32_t time_scale) {
  return SaturateToInt32(std::floor(seconds * double(time_scale) + 0.5));
}

double FrameRateOf(int32_t time_step, uint32_t time_scale) {
  if (time_step <= 0 || time_scale == 0) return kFallbackFrameRate;
  const double rate = double(time_scale) / double(time_step);
  return rate < kMinFrameRate ? kFallbackFrameRate : rate;
}

int IntegrationStepCount(double elapsed_seconds, double frame_rate) {
  // Multiplied, not divided by a rounded frame duration: 5/24 s / (1/24 s) comes out just
  // above 5, and a sixth step would count one frame's BPM twice.
  const double frames = std::fabs(elapsed_seconds) * frame_rate;
  const double whole = std::floor(frames + 0.5);
  const bool on_a_frame =
      std::fabs(frames - whole) <= kWholeFrameTolerance * (whole > 1.0 ? whole : 1.0);
  const double steps = on_a_frame ? whole : std::ceil(frames);
  if (!(steps >= 1.0)) return 1;  // also NaN
  if (steps >= double(MAX_INTEGRATION_STEPS)) return MAX_INTEGRATION_STEPS;
  return int(steps);
}

double BeatsElapsed(double elapsed_seconds, double origin_layer_time, double frame_rate,
                    double bpm_now, bool animate_bpm, BpmCurve bpm_at) {
  if (!animate_bpm) return elapsed_seconds * bpm_now / 60.0;
  if (std::fabs(elapsed_seconds) < kAtOrigin) return 0.0;

  const double f = frame_rate > kMinUsableFrameRate ? frame_rate : kFallbackFrameRate;
  const double sign = elapsed_seconds < 0 ? -1.0 : 1.0;
  const int n = IntegrationStepCount(elapsed_seconds, f);
  const double h = std::fabs(elapsed_seconds) / n;

  double previous = bpm_at(origin_layer_time);
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double t = i * (h * sign) + origin_layer_time;
    const double bpm = bpm_at(t);
    sum += (bpm + previous) * 0.5 * h;
    previous = bpm;
  }
  return sum * sign / 60.0;
}

double SettleOnCountGrid(double beat_position) {
  const double quarter = std::floor(beat_position * 4.0 + 0.5) / 4.0;
  const double magnitude = std::fabs(beat_position);
  const double tolerance = kCountGridTolerance * (magnitude > 1.0 ? magnitude : 1.0);
  return std::fabs(beat_position - quarter) <= tolerance ? quarter : beat_position;
}

BeatTiming BeatTimingAt(const TimingInputs& inputs, BpmCurve bpm_at) {
  BeatTiming timing;
  timing.frame_rate = FrameRateOf(inputs.time_step, inputs.time_scale);
  timing.layer_time = LayerTimeOf(inputs.current_time, inputs.time_scale);

  double t = timing.layer_time;
  if (inputs.comp_start_offset) {
    timing.layer_offset = *inputs.comp_start_offset;
    t = timing.layer_time + *inputs.comp_start_offset;
  }

  timing.elapsed_seconds = timing.frame_rate > kMinUsableFrameRate
                               ? t - inputs.origin_offset_frames / timing.frame_rate
                               : t;
  timing.origin_layer_time = timing.layer_time - timing.elapsed_seconds;

  timing.bpm_now = inputs.bpm;
  const double beats_per_bar = double(inputs.beats_per_bar);
  timing.beats_per_bar = beats_per_bar > 1.0 ? beats_per_bar : 1.0;

  timing.beat_position = SettleOnCountGrid(
      BeatsElapsed(timing.elapsed_seconds, timing.origin_layer_time, timing.frame_rate,
                   timing.bpm_now, inputs.animate_bpm, bpm_at));

  timing.bar_index = std::floor(timing.beat_position / timing.beats_per_bar);
  timing.beat_in_bar = timing.beat_position - timing.bar_index * timing.beats_per_bar;
  timing.beat_fraction = timing.beat_position - std::floor(timing.beat_position);
  timing.bar_fraction = timing.beat_in_bar / timing.beats_per_bar;
  return timing;
}

}  // namespace metronova
