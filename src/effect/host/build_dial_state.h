// One frame's dial record from the host's records: reads the parameters, computes the beat timing
// through the host and hands plain values to the dial's geometry and readout layout.
#pragma once

#include <optional>

#include "effect/dial/dial_geometry.h"
#include "effect/dial/readout_format.h"
#include "hostapi/ae_effect.h"

namespace metronova {

// Reads every value parameter, computes the beat timing, the geometry and the readout; it
// cannot fail (missing host answers have their substitutes in ComputeBeatTiming).
// `params` is indexed by ParamIndex; an empty entry reads as the parameter's default.
// `readout_lines`, when given, receives the upper and lower readout lines as laid out.
void BuildDialState(PF_InData* in_data, PF_ParamDef* params[], DialState* state,
                    std::optional<double> layer_offset, ReadoutLine (*readout_lines)[2] = nullptr);

}  // namespace metronova
