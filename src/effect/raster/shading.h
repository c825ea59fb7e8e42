// Per-pixel shading of the dial: the anti-aliasing ramp, the straight-alpha "over" operator, the
// distance to a tapered radial bar, and the evaluation of one output pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effect/dial/dial_state.h"
#include "effect/numbers.h"
#include "effect/raster/shading_plan.h"
#include "effect/raster/turn_angle.h"

namespace metronova {

// Straight (not premultiplied) color and alpha, nominally 0..1.
struct RgbaPixel {
  double red = 0, green = 0, blue = 0, alpha = 0;
};

// Coverage of a signed distance d (negative inside): full half a pixel inside the boundary,
// none half a pixel outside, linear between.
inline double EdgeCoverage(double d) {
  const double c = 0.5 - d;
  if (c < 0) return 0;
  if (c > 1) return 1;
  return c;
}

// Lays a straight source color at the given strength over the accumulated straight color and
// alpha.
inline void CompositeOver(RgbColor& color, double& alpha, const RgbColor& source,
                          double strength) {
  if (strength >= 1) {
    color = source;
    alpha = 1;
    return;
  }
  const double combined = alpha * (1 - strength) + strength;
  if (combined <= 1e-9) {
    color = RgbColor{};
    alpha = 0;
    return;
  }
  const double k = strength / combined;
  color.red = color.red * (1 - k) + source.red * k;
  color.green = color.green * (1 - k) + source.green * k;
  color.blue = color.blue * (1 - k) + source.blue * k;
  alpha = combined;
}

// Signed distance from a sample point to a bar running radially from r_in to r_out whose half
// width, measured as arc length, tapers linearly from w_in to w_out. dist is the sample's distance
// from the center, delta its angular offset from the bar's center line. An empty bar
// (r_in >= r_out) is infinitely far away.
inline double RadialBarDistance(double dist, double delta, double r_in, double r_out,
                                double w_in, double w_out) {
  if (r_in >= r_out) return 1e9;
  const double f = std::clamp((dist - r_in) / (r_out - r_in), 0.0, 1.0);
  const double w = w_in + (w_out - w_in) * f;
  const double lateral = std::fabs(delta) * dist - w;
  const double radial = std::max(r_in - dist, dist - r_out);
  if (lateral <= 0 && radial <= 0) return std::max(lateral, radial);
  const double r = std::max(radial, 0.0);
  const double l = std::max(lateral, 0.0);
  return std::sqrt(r * r + l * l);
}

// The result of a pixel whose dial color and alpha are known: the dial alone (blend mode 1) or the
// dial over the input pixel (any other mode).
inline RgbaPixel BlendDial(const RgbColor& color, double alpha, const RgbaPixel& input,
                           int32_t blend_mode) {
  if (blend_mode == 1) {
    if (alpha > 0) return {color.red, color.green, color.blue, alpha};
    return {};
  }
  if (!(alpha > 0)) {
    if (input.alpha > 0) return input;
    return {};
  }
  const double out_alpha = (1 - alpha) * input.alpha + alpha;
  if (out_alpha <= 1e-9) return {};
  const double k = alpha / out_alpha;
  return {(1 - k) * input.red + k * color.red, (1 - k) * input.green + k * color.green,
          (1 - k) * input.blue + k * color.blue, out_alpha};
}

// fmod(v, 2π), plus 2π when negative. Every angle formed here lies within one turn of [0, 2π),
// where that remainder is v itself, v − 2π (exact, both terms within a factor of two) or v + 2π;
// only stray values pay for the library call.
[[gnu::always_inline]] inline double WrapTurn(double v) {
  if (v >= 0) {
    if (v < kTwoPi) return v;
    if (v < 2 * kTwoPi) return v - kTwoPi;
  } else if (v > -kTwoPi) {
    return v + kTwoPi;
  }
  double r = std::fmod(v, kTwoPi);
  if (r < 0) r += kTwoPi;
  return r;
}

// A trail at its full radial strength (the pixel lies half a pixel or more inside the band from
// the hub to the pointer's reach) at angle u, laid over color and alpha as DrawPointer lays it
// where the pointer itself covers nothing.
[[gnu::always_inline]] inline void DrawFullTrail(double u, const PointerConstants& k,
                                                 double trail_inverse, const DialState& s,
                                                 RgbColor& color, double& alpha) {
  const double back = WrapTurn(k.angle - u);
  if (!(back <= s.trail_angle)) return;
  const double along = std::min(1.0, back * trail_inverse);
  const double t = FadePower(1 - along, s.plan, s.trail_falloff) * 1.0 * s.trail_start_opacity;
  const double strength = std::max(0.0, t);
  if (strength > 0) CompositeOver(color, alpha, k.color, strength);
}

// DialAt for a pixel of a kTileTrailsOnly tile: the face, then the trails named in `elements`.
[[gnu::always_inline]] inline void TrailsAt(double dx, double dy, const DialState& s,
                                            const DialConstants& k, TileCode elements,
                                            RgbColor& color, double& alpha) {
  color = RgbColor{};
  alpha = 0;
  if (k.face_on != 0) {
    color = k.face_color;
    alpha = k.face_alpha;
  }
  const double u = TurnAngle(dx, dy);
  if ((elements & kBeatTrail) != 0) DrawFullTrail(u, k.beat, k.trail_inverse, s, color, alpha);
  if ((elements & kBarTrail) != 0) DrawFullTrail(u, k.bar, k.trail_inverse, s, color, alpha);
}

// Radial part of the distance to the band r_in..r_out, as the bar distance and the trail form it.
[[gnu::always_inline]] inline double BandDistance(double dist, double r_in, double r_out) {
  return std::max(r_in - dist, dist - r_out);
}

// A ring at distance dist from the center, laid over color and alpha.
[[gnu::always_inline]] inline void DrawRingAt(double dist, const RingConstants& r, RgbColor& color,
                                              double& alpha) {
  const double c = EdgeCoverage(BandDistance(dist, r.inner, r.outer));
  if (!(c > 0)) return;
  const double strength = r.strength * c;
  if (strength > 0) CompositeOver(color, alpha, r.color, strength);
}

// A trail at angle u and distance dist, laid over color and alpha as DrawPointer lays it where the
// pointer itself covers nothing.
[[gnu::always_inline]] inline void DrawTrail(double u, double dist, const PointerConstants& k,
                                             double trail_inverse, const DialState& s,
                                             RgbColor& color, double& alpha) {
  const double radial = BandDistance(dist, s.hub_radius, k.reach);
  if (!(radial < 0.5)) return;
  const double edge = EdgeCoverage(radial);
  if (!(edge > 0)) return;
  const double back = WrapTurn(k.angle - u);
  if (!(back <= s.trail_angle)) return;
  const double along = std::min(1.0, back * trail_inverse);
  const double t = FadePower(1 - along, s.plan, s.trail_falloff) * edge * s.trail_start_opacity;
  const double strength = std::max(0.0, t);
  if (strength > 0) CompositeOver(color, alpha, k.color, strength);
}

// DialAt for a pixel of a kTileRingsAndTrails tile: the face, the rings and the trails named in
// `elements`, and the rim.
[[gnu::always_inline]] inline void RingsAndTrailsAt(double dx, double dy, double dist,
                                                    const DialState& s, const DialConstants& k,
                                                    TileCode elements, RgbColor& color,
                                                    double& alpha) {
  color = RgbColor{};
  alpha = 0;
  if (!(dist <= s.outer_limit)) return;
  if (k.face_on != 0 && dist <= s.face_edge) {
    color = k.face_color;
    alpha = k.face_alpha;
  }
  if ((elements & kBarRing) != 0) DrawRingAt(dist, k.bar_ring, color, alpha);
  if ((elements & kBeatRing) != 0) DrawRingAt(dist, k.beat_ring, color, alpha);
  if ((elements & (kBeatTrail | kBarTrail)) != 0) {
    const double u = TurnAngle(dx, dy);
    if ((elements & kBeatTrail) != 0) DrawTrail(u, dist, k.beat, k.trail_inverse, s, color, alpha);
    if ((elements & kBarTrail) != 0) DrawTrail(u, dist, k.bar, k.trail_inverse, s, color, alpha);
  }
  alpha *= EdgeCoverage(dist - s.face_radius);
}

// Where pixel (x, y) samples the dial, and which parts of the shading can reach it.
struct DialSample {
  double px, py;    // sample point
  double dx, dy;    // offset from the dial's center
  double dist_sq;   // squared distance from the center
  bool far;         // certainly beyond outer_limit: no dial element
  bool in_text;     // inside the readout's text box
};

inline DialSample SampleDial(int32_t x, int32_t y, const DialState& state) {
  DialSample s;
  s.px = x + 0.5;
  s.py = y + 0.5;
  s.dx = s.px - state.center_x;
  s.dy = s.py - state.center_y;
  s.dist_sq = s.dx * s.dx + s.dy * s.dy;
  s.in_text = state.glyph_count > 0 && state.text_min_x <= s.px && s.px <= state.text_max_x &&
              state.text_min_y <= s.py && s.py <= state.text_max_y;
  // A squared distance beyond outer_limit² by a margin far above rounding error is certain to give
  // dist > outer_limit, so neither the root nor the dial is needed. Closer points take the exact
  // test.
  s.far = s.dist_sq > state.outer_limit * state.outer_limit * (1 + 1e-12);
  return s;
}

// The dial alone (no readout) at a distance dist from its center, offset (dx, dy): face, ticks,
// rings, pointers with their trails and the rim fade, composited into color and alpha, which it
// sets. Nothing is drawn beyond outer_limit.
void ShadeDial(double dx, double dy, double dist, const DialState& state, RgbColor& color,
               double& alpha);

// Lays the readout glyphs at sample point (px, py) of the text box over color and alpha.
void ShadeReadout(double px, double py, const DialState& state, RgbColor& color, double& alpha);

// The part of ShadeDialPixel for a sample point that the dial or the text box may reach.
inline RgbaPixel ShadeOccupiedPixel(const DialSample& sample, const RgbaPixel& input,
                                    const DialState& state) {
  RgbColor color;
  double alpha = 0;
  if (!sample.far) ShadeDial(sample.dx, sample.dy, std::sqrt(sample.dist_sq), state, color, alpha);
  if (sample.in_text) ShadeReadout(sample.px, sample.py, state, color, alpha);
  return BlendDial(color, alpha, input, state.blend_mode);
}

// Color and alpha of output pixel (x, y): the dial at the pixel's center, the readout glyphs over
// it, then either alone (blend mode 1) or over the input pixel (any other mode).
inline RgbaPixel ShadeDialPixel(int32_t x, int32_t y, const RgbaPixel& input,
                                const DialState& state) {
  const DialSample s = SampleDial(x, y, state);
  if (s.far && !s.in_text) return BlendDial(RgbColor{}, 0, input, state.blend_mode);
  return ShadeOccupiedPixel(s, input, state);
}

// DialAt for a pixel of a tile with code `tile` that draws ticks or pointers: the full shading,
// out of line. The Wide variants here and below are the same code built for processors with AVX2
// and FMA (the plan's wide_shading); they must be called only where it is set.
void ShadeTileElements(const DialState& state, TileCode tile, double dx, double dy, double dist,
                       RgbColor& color, double& alpha);
[[gnu::target("avx2,fma")]] void ShadeTileElementsWide(const DialState& state, TileCode tile,
                                                       double dx, double dy, double dist,
                                                       RgbColor& color, double& alpha);

// The dial's color and alpha, without the readout, at sample point (px, py) of a tile with code
// `tile` in the state's ready plan: settled tiles from the plan, and tiles where only trails, or
// rings and trails, vary in line. kWide: called from code built for AVX2 and FMA.
template <bool kWide = false>
[[gnu::always_inline]] inline void ShadeTileDial(const DialState& s, TileCode tile, double px,
                                                 double py, RgbColor& color, double& alpha) {
  const ShadingPlan& plan = s.plan;
  if ((tile & kTileSettled) != 0) {
    const SettledColor& settled = plan.settled[tile & kTileColorMask];
    color = settled.color;
    alpha = settled.alpha;
    return;
  }
  if ((tile & kTileTrailsOnly) != 0) {
    TrailsAt(px - s.center_x, py - s.center_y, s, plan.constants, tile, color, alpha);
    return;
  }
  // SampleDial with the plan's squared reach at hand.
  const double dx = px - s.center_x, dy = py - s.center_y;
  const double dist_sq = dx * dx + dy * dy;
  color = RgbColor{};
  alpha = 0;
  if (dist_sq > plan.reach_sq) return;  // beyond the dial's reach
  if ((tile & kTileRingsAndTrails) != 0) {
    RingsAndTrailsAt(dx, dy, std::sqrt(dist_sq), s, plan.constants, tile, color, alpha);
  } else if constexpr (kWide) {
    ShadeTileElementsWide(s, tile, dx, dy, std::sqrt(dist_sq), color, alpha);
  } else {
    ShadeTileElements(s, tile, dx, dy, std::sqrt(dist_sq), color, alpha);
  }
}

// The dial's color and alpha at pixel (x, y), with the readout laid over it, for a pixel of a
// tile with code `tile` in the state's ready plan.
void ShadePlannedDial(const DialState& state, TileCode tile, int32_t x, int32_t y, RgbColor& color,
                      double& alpha);
[[gnu::target("avx2,fma")]] void ShadePlannedDialWide(const DialState& state, TileCode tile,
                                                      int32_t x, int32_t y, RgbColor& color,
                                                      double& alpha);

// ShadeDial with the frame's numbers k, drawing only the elements named in `elements` (the
// others must reach nothing at the sample point).
void ShadeDialElements(double dx, double dy, double dist, const DialState& state,
                       const DialConstants& k, TileCode elements, RgbColor& color, double& alpha);

// The state's per-frame numbers for ShadeDial (which takes them from a ready plan).
DialConstants DialConstantsOf(const DialState& state);

}  // namespace metronova
