// The pass over the output buffer: the host's iterate suite for the buffer's depth calls the
// matching pixel function for every destination pixel.
#pragma once

#include "effect/dial/dial_state.h"
#include "hostapi/ae_suites.h"

namespace metronova {

// Draws the dial into every pixel of destination through the iterate suite matching its pixel
// format, after working out the state's shading plan for destination (the only change it makes
// to the state). Returns the iterate call's result; raises kMissingSuiteError when the host offers
// no basic suite or no iterate suite for the format.
PF_Err RunPixelPass(PF_InData* in_data, DialState& state, PF_EffectWorld* source,
                    PF_EffectWorld* destination);

}  // namespace metronova
