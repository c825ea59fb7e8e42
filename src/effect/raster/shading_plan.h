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

// What the plan tells about pixel (x, y). A plan that is not ready tells nothing (kFull).
enum class PixelRegion : int32_t {
  kFull,      // anything may reach it
  kEmpty,     // neither dial nor readout reaches it
  kCore,      // in the dial's uniform core, and certainly not in the text box
  kCoreText,  // in the uniform core, maybe in the text box
};

// The planned row of pixel row y: the empty one after the last for rows the plan does not hold.
inline const PlannedRow& RowOf(int32_t y, const ShadingPlan& plan) {
  const uint32_t row = uint32_t(y) - uint32_t(plan.top);
  // Chosen without a branch: the row when it is held, kMaxPlannedRows otherwise.
  const uint32_t held = 0u - uint32_t(row < uint32_t(plan.rows));
  return plan.planned_rows[(row & held) | (uint32_t(kMaxPlannedRows) & ~held)];
}

// Whether x lies in the span of width pixels from begin.
inline bool Within(int32_t x, int32_t begin, uint32_t width) {
  return uint32_t(x) - uint32_t(begin) < width;
}

inline bool InTextRect(int32_t x, int32_t y, const ShadingPlan& plan) {
  return x >= plan.text_left && x < plan.text_right && y >= plan.text_top && y < plan.text_bottom;
}

inline PixelRegion ClassifyPixel(int32_t x, int32_t y, const ShadingPlan& plan) {
  if (plan.ready == 0) return PixelRegion::kFull;
  const PlannedRow& r = RowOf(y, plan);
  if (!Within(x, r.begin, r.width)) return PixelRegion::kEmpty;
  if (!Within(x, r.core_begin, r.core_width)) return PixelRegion::kFull;
  return InTextRect(x, y, plan) ? PixelRegion::kCoreText : PixelRegion::kCore;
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
  static_assert(kFadeTerms == 7, "the polynomial below has seven terms");
  // In pairs of terms (Estrin's scheme): fewer steps, one after the other, than term by term.
  const double t2 = t * t, t4 = t2 * t2;
  const double p = (c[0] + c[1] * t) + t2 * (c[2] + c[3] * t) + t4 * ((c[4] + c[5] * t) + t2 * c[6]);
  return p * plan.fade_octaves[octave];
}

}  // namespace metronova
