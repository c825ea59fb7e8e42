// The pass over the output buffer: the host's iterate suite calls one pixel function per
// destination pixel, at the buffer's depth.
#pragma once

#include "effect/dial/dial_state.h"
#include "hostapi/ae_suites.h"

namespace metronova {

// Iterate callbacks; refcon is the frame's const DialState (nothing is done without one). Each
// reads the input pixel, shades it and writes the destination pixel; always returns 0.
PF_Err PixelFunction8(void* refcon, A_long x, A_long y, PF_Pixel8* in, PF_Pixel8* out) noexcept;
PF_Err PixelFunction16(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                       PF_Pixel16* out) noexcept;
PF_Err PixelFunctionFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                          PF_PixelFloat* out) noexcept;

// Draws the dial into every pixel of destination through the iterate suite matching its pixel
// format, after working out the state's shading plan for destination (the only change it makes
// to the state). Returns the iterate call's result; raises kMissingSuiteError when the host offers
// no basic suite or no iterate suite for the format.
PF_Err RunPixelPass(PF_InData* in_data, DialState& state, PF_EffectWorld* source,
                    PF_EffectWorld* destination);

}  // namespace metronova
