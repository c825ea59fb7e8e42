// The per-frame tempo quantities: where the current time lies in beats and bars.
#pragma once

#include <optional>

#include "hostapi/ae_effect.h"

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

// Upper bound on the trapezoid steps (and so on BPM checkouts, which are one more).
inline constexpr int MAX_INTEGRATION_STEPS = 20000;

// Frame rate used when the host's time base cannot give one.
inline constexpr double kFallbackFrameRate = 30.0;

// A time in seconds as host ticks: floor(seconds x scale + 0.5), saturated to 32 bits.
A_long SecondsToTicks(double seconds, A_u_long time_scale);

// Trapezoid steps for integrating over |elapsed_seconds| at one step per frame:
// ceil(|e| / (1 / f)), clamped to 1 .. MAX_INTEGRATION_STEPS.
int IntegrationStepCount(double elapsed_seconds, double frame_rate);

// `params` is indexed by ParamIndex and holds the values at the current time (null entries read
// as defaults). `handed_layer_offset` is the layer offset in seconds when already known.
BeatTiming ComputeBeatTiming(PF_InData* in_data, PF_ParamDef* params[],
                             std::optional<double> handed_layer_offset);

// Beats between the origin and the current time; integrates the BPM curve when Animate BPM is on.
double BeatsElapsed(PF_InData* in_data, PF_ParamDef* params[], double elapsed_seconds,
                    double origin_layer_time, double frame_rate);

// The BPM parameter at a layer time in seconds, or `fallback_bpm` when the host cannot give it.
double BpmAtTime(PF_InData* in_data, double layer_time, double fallback_bpm);

// The layer's start in the composition in seconds, when the host can tell.
std::optional<double> QueryLayerOffset(PF_InData* in_data);

}  // namespace metronova
