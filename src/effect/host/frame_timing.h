// The beat timing of the frame a command renders, and the host calls behind it: the BPM
// parameter at other times and the layer's place in the composition.
#pragma once

#include <optional>

#include "effect/timing/beat_timing.h"
#include "hostapi/ae_effect.h"

namespace metronova {

// The time step handed back with every checkout: the host's time_step when above 0, else 1.
A_long CheckoutStep(const PF_InData& in_data);

// `params` is indexed by ParamIndex and holds the values at the current time (null entries read
// as defaults). With Origin "Comp Start" the layer's offset is `handed_layer_offset` when the
// caller already knows it, else asked of the host; with Animate BPM on, the BPM curve is
// sampled through the host (BpmAtTime), the current BPM standing in for a sample it cannot give.
BeatTiming ComputeBeatTiming(PF_InData* in_data, PF_ParamDef* params[],
                             std::optional<double> handed_layer_offset);

// The BPM parameter at a layer time in seconds, or `fallback_bpm` when the host cannot give it.
double BpmAtTime(PF_InData* in_data, double layer_time, double fallback_bpm);

// The layer's start in the composition in seconds, when the host can tell.
std::optional<double> QueryLayerOffset(PF_InData* in_data);

}  // namespace metronova
