// The per-frame plan of the pixel pass: which pixels of the output can show anything, where the
// dial is uniform, the trail's fade as a table, and which glyphs reach which part of the text box.
// It only lets the pass skip work: every pixel comes out as the full evaluation gives it.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "effect/dial/dial_state.h"

namespace metronova {

// Works out state.plan for an output buffer of width × height pixels, from the finished state in
// that buffer's frame. Leaves the plan not ready where it cannot help (a dial taller than
// kMaxPlannedRows rows of the buffer, or values that are not numbers).
void PlanShading(DialState& state, int32_t width, int32_t height);

// v^trail_falloff from the plan's fade table, for v in (0, 1], as std::pow gives it within a
// relative 1e-14; other values, and a plan without the table, take std::pow.
// The band of the text box's columns or rows that coordinate v falls into; monotone in v, so a
// box's bands are those of its two edges and everything between.
inline int GlyphBand(double v, double origin, double scale) {
  const double k = (v - origin) * scale;
  if (!(k > 0)) return 0;  // NaN too
  if (k >= kGlyphBands - 1) return kGlyphBands - 1;
  return int(k);
}

// What the plan tells about pixel (x, y). A plan that is not ready tells nothing (kFull, 0).
enum class PixelRegion : int32_t {
  kFull = 0,  // anything may reach it
  kEmpty,     // neither dial nor readout reaches it
  kCore,      // in the dial's uniform core, and certainly not in the text box
  kCoreText,  // in the uniform core, maybe in the text box
};

inline PixelRegion ClassifyPixel(int32_t x, int32_t y, const ShadingPlan& plan) {
  // Rows outside the planned ones are empty, or unknown when there is no plan (no rows then).
  const uint32_t row = uint32_t(y) - uint32_t(plan.top);
  if (row >= uint32_t(plan.rows)) return PixelRegion(plan.outside_rows);
  const PlannedRow& r = plan.planned_rows[row];
  if (x < r.begin || x >= r.end) return PixelRegion::kEmpty;
  if (x < r.core_begin || x >= r.core_end) return PixelRegion::kFull;
  if (x < plan.text_left || x >= plan.text_right || y < plan.text_top || y >= plan.text_bottom) {
    return PixelRegion::kCore;
  }
  return PixelRegion::kCoreText;
}

static_assert(kFadePieces == 256, "FadePower takes a piece from the mantissa's top 8 bits");
inline double FadePower(double v, const ShadingPlan& plan, double falloff) {
  if (plan.fade_ready == 0 || !(v > 0 && v <= 1)) return std::pow(v, falloff);
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const int octave = 1023 - int(bits >> 52);  // v = m × 2^-octave, m in [1, 2)
  if (octave >= kFadeOctaves) return std::pow(v, falloff);
  const int piece = int(bits >> (52 - 8)) & (kFadePieces - 1);
  const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  const double t = m - (1.0 + (piece + 0.5) / kFadePieces);
  const double* c = plan.fade_terms[piece];
  double p = c[kFadeTerms - 1];
  for (int k = kFadeTerms - 2; k >= 0; --k) p = p * t + c[k];
  return p * plan.fade_octaves[octave];
}

}  // namespace metronova
