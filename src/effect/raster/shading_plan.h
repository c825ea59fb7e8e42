// The per-frame plan of the pixel pass: which pixels of the output can show anything, where the
// dial is uniform, which elements reach which tile, the trail's fade as a table, and which glyphs
// reach which part of the text box.
// It only lets the pass skip work: every pixel comes out as the full evaluation gives it. The
// output is cut into square tiles, and each tile holds either the one color all its pixels show
// or the elements that may reach it.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "effect/dial/dial_state.h"

namespace metronova {

// Works out state.plan for an output buffer of width × height pixels, from the finished state in
// that buffer's frame. Leaves the plan not ready where it cannot help (values that are not
// numbers).
void PlanShading(DialState& state, int32_t width, int32_t height);

// Whether this processor and its system run code built for AVX2 and FMA (the plan's
// wide_shading): the processor's feature bits, read afresh on every call.
bool ProcessorRunsWideShading();

// The band of the text box's columns or rows that coordinate v falls into; monotone in v, so a
// box's bands are those of its two edges and everything between.
inline int GlyphBand(double v, double origin, double scale) {
  const double k = (v - origin) * scale;
  if (!(k > 0)) return 0;  // NaN too
  if (k >= kGlyphBands - 1) return kGlyphBands - 1;
  return int(k);
}

// Whether pixel (x, y) lies outside the planned tiles, where neither dial nor readout reaches.
inline bool OutsideTiles(int32_t x, int32_t y, const ShadingPlan& plan) {
  // An offset left of or above the tiles wraps to a large unsigned number, beyond them as well.
  return uint32_t(x) - uint32_t(plan.tile_left) >= plan.tile_width ||
         uint32_t(y) - uint32_t(plan.tile_top) >= plan.tile_height;
}

// The code of the tile that holds pixel (x, y), which lies within the planned tiles.
inline TileCode TileWithin(int32_t x, int32_t y, const ShadingPlan& plan) {
  const uint32_t column = (uint32_t(x) - uint32_t(plan.tile_left)) >> plan.tile_shift;
  const uint32_t row = (uint32_t(y) - uint32_t(plan.tile_top)) >> plan.tile_shift;
  return plan.tiles[row * plan.tile_columns + column];
}

// The code of the tile that holds pixel (x, y) in a ready plan; settled transparent for pixels
// outside the planned tiles.
inline TileCode TileOf(int32_t x, int32_t y, const ShadingPlan& plan) {
  return OutsideTiles(x, y, plan) ? kTileSettled : TileWithin(x, y, plan);
}

inline bool InTextRect(int32_t x, int32_t y, const ShadingPlan& plan) {
  return x >= plan.text_left && x < plan.text_right && y >= plan.text_top && y < plan.text_bottom;
}

// v^trail_falloff from the plan's fade table, for v in (0, 1], as std::pow gives it within a
// relative 1e-14; other values, and a plan without the table, take std::pow.
static_assert(kFadePieces == 256, "FadePower takes a piece from the mantissa's top 8 bits");
[[gnu::always_inline]] inline double FadePower(double v, const ShadingPlan& plan,
                                               double falloff) {
  if (plan.fade_ready == 0 || !(v > 0 && v <= 1)) return std::pow(v, falloff);
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const int octave = 1023 - int(bits >> 52);  // v = m × 2^-octave, m in [1, 2)
  if (octave >= kFadeOctaves) return std::pow(v, falloff);
  const int piece = int(bits >> (52 - 8)) & (kFadePieces - 1);
  const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  // The piece's middle, 1 + (piece + 0.5) / 256, is m with the mantissa cut after its top 8 bits
  // and the ninth set: bit operations in place of a conversion and three steps of arithmetic.
  const double middle =
      std::bit_cast<double>((bits & 0x000FF00000000000ull) | 0x3FF0080000000000ull);
  const double t = m - middle;
  const double* c = plan.fade_terms[piece];
  static_assert(kFadeTerms == 7, "the polynomial below has seven terms");
  // In pairs of terms (Estrin's scheme): fewer steps, one after the other, than term by term.
  const double t2 = t * t, t4 = t2 * t2;
  const double p = (c[0] + c[1] * t) + t2 * (c[2] + c[3] * t) + t4 * ((c[4] + c[5] * t) + t2 * c[6]);
  return p * plan.fade_octaves[octave];
}

}  // namespace metronova
