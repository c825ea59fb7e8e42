// "PF Iterate8 Suite" v2, "PF iterate16 Suite" v2 and "PF iterateFloat Suite" v1: the host's
// per-pixel loop over a destination world, spread over the host's worker threads.
//
// `iterate` (in_data, progress_base, progress_final, src, area, refcon, pix_fn, dst) calls
// pix_fn(refcon, x, y, in, out) exactly once for every pixel of dst (of `area` within dst when
// an area is given), x and y being the destination pixel's coordinates. `out` points at that
// pixel of dst. `in` points at the pixel of src at the same x, y when src is given and holds that
// pixel; otherwise (no src, or src smaller than dst there) it points at a pixel whose channels
// are all 0, fresh for every call. Rows are handed out in bands to the host's worker threads
// through an atomic counter: the loop takes no lock and allocates nothing per pixel.
//
// The result is 0 when every call returned 0. Otherwise it is the result of the failing call
// that comes first in row order (y, then x); a thread stops at its first failure and the others
// stop after their current row, so pixels after the failure may be left unwritten. The progress
// arguments are accepted and not reported anywhere.
//
// Arguments the host rejects with PF_Err_BAD_CALLBACK_PARAM before any call: no dst, no pix_fn,
// a dst (or src) that is a World of another depth than the suite's (the loop would step over its
// pixels at the wrong size).
#pragma once

#include "hostapi/ae_suites.h"

namespace refhost {

class SuiteRegistry;

const PF_Iterate8Suite2& Iterate8Suite();
const PF_iterate16Suite2& Iterate16Suite();
const PF_iterateFloatSuite1& IterateFloatSuite();

// Offers "PF World Suite" v2 and the three iterate suites.
void OfferRenderSuites(SuiteRegistry& registry);

}  // namespace refhost
