// The pixel functions the host's iterate suite calls once per destination pixel, one per depth.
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

}  // namespace metronova
