#include "effect/raster/shading.h"

#include <bit>

#include "effect/dial/glyph_font.h"
#include "effect/numbers.h"
#include "effect/raster/shading_plan.h"
#include "effect/raster/turn_angle.h"

namespace metronova {
namespace {

// RadialBarDistance from its lateral and radial parts, for a bar that is not empty.
[[gnu::always_inline]] inline double BarDistance(double lateral, double radial) {
  if (lateral <= 0 && radial <= 0) return std::max(lateral, radial);
  const double r = std::max(radial, 0.0);
  const double l = std::max(lateral, 0.0);
  return std::sqrt(r * r + l * l);
}

// A sample point about the dial's center; its angle clockwise from 12 o'clock, exact or
// approximate, is worked out when first asked for.
struct Polar {
  double dx, dy, dist;
  double u = 0, approximate_u = 0;
  bool known = false, approximately_known = false;
  [[gnu::always_inline]] double Angle() {
    if (!known) {
      u = TurnAngle(dx, dy);
      known = true;
    }
    return u;
  }
  [[gnu::always_inline]] double ApproximateAngle() {
    if (known) return u;
    if (!approximately_known) {
      approximate_u = ApproximateTurnAngle(dx, dy);
      approximately_known = true;
    }
    return approximate_u;
  }
};

// Angular offset from angle u to the nearest tick (spacing 2π / count, turns its inverse).
[[gnu::always_inline]] inline double TickOffset(double u, const TickConstants& t) {
  const double turns = u * t.turns;
  return (turns - std::floor(turns + 0.5)) * t.spacing;
}

// A ring of ticks: bars of constant width from r_in out to face_edge, centered every `spacing`
// from 12 o'clock.
[[gnu::always_inline]] inline void DrawTicks(Polar& p, const TickConstants& t,
                                             const DialState& s, RgbColor& color,
                                             double& alpha) {
  const double radial = BandDistance(p.dist, t.r_in, s.face_edge);
  if (!(radial < 0.5)) return;
  double delta = kPi;
  if (t.fixed == 0) {
    // A tick covers nothing where the arc to it is half a pixel beyond its half width; the
    // approximate angle tells so for most pixels of the band. The offset to the nearest tick
    // moves no more than the angle does.
    if (!p.known) {
      const double near_arc =
          (std::fabs(TickOffset(p.ApproximateAngle(), t)) - kApproximateTurnAngleError) * p.dist;
      if (near_arc >= t.half_width + 0.5 + 1e-9 * (p.dist + 1)) return;
    }
    delta = TickOffset(p.Angle(), t);
  }
  const double c = EdgeCoverage(BarDistance(std::fabs(delta) * p.dist - t.half_width, radial));
  if (c > 0) CompositeOver(color, alpha, s.tick_color, c);
}

[[gnu::always_inline]] inline void DrawRing(const Polar& p, const RingConstants& r,
                                            RgbColor& color, double& alpha) {
  DrawRingAt(p.dist, r, color, alpha);
}

// Where a pointer and its trail may reach the pixel, told without its angle: cross(P, D) =
// dist × sin δ for the pointer's direction P and the pixel's offset D, and the arc |δ| × dist is
// at least its size, and at least dist where the pixel lies behind the center; the trail's sector
// runs from its far end E clockwise to P, and cross(A, B) > 0 where B lies clockwise of A by less
// than half a turn.
struct PointerReach {
  bool in_band = false;  // within half a pixel of the band from the hub to the reach
  double radial = 0;     // BandDistance from the hub to the reach
  bool pointer = false;  // the pointer itself may cover the pixel
  bool trail = false;    // the pixel may lie in the trail's sector
};

[[gnu::always_inline]] inline PointerReach ReachOf(const Polar& p, const PointerConstants& k,
                                                   bool trail, const DialState& s) {
  PointerReach r;
  r.radial = BandDistance(p.dist, s.hub_radius, k.reach);
  r.in_band = k.on != 0 && r.radial < 0.5;
  if (!r.in_band) return r;
  const double margin = 1e-9 * p.dist;
  const double cross = k.direction_x * p.dy - k.direction_y * p.dx;  // cross(P, D)
  const double ahead = k.direction_x * p.dx + k.direction_y * p.dy;
  const double limit = k.lateral_reach + margin;
  r.pointer = !(std::fabs(cross) >= limit || (ahead <= 0 && p.dist >= limit));
  if (trail) {
    const double end_cross = k.trail_end_x * p.dy - k.trail_end_y * p.dx;  // cross(E, D)
    const bool outside = s.trail_angle <= kPi ? (-cross < -margin || end_cross < -margin)
                                              : (cross > margin && -end_cross > margin);
    r.trail = !outside;
  }
  return r;
}

// A pointer and its trail, which are one source: their strengths combine by maximum.
[[gnu::always_inline]] inline void DrawPointer(Polar& p, const PointerConstants& k,
                                               const PointerReach& r, double trail_inverse,
                                               const DialState& s, RgbColor& color,
                                               double& alpha) {
  double strength = 0;
  if (r.pointer) {
    const double delta = WrapTurn(p.Angle() - k.angle + kPi) - kPi;
    const double f = std::clamp((p.dist - s.hub_radius) * k.taper, 0.0, 1.0);
    const double w = k.base_half_width + (k.tip_half_width - k.base_half_width) * f;
    strength = EdgeCoverage(BarDistance(std::fabs(delta) * p.dist - w, r.radial));
  }
  // Once the pointer covers fully, the trail cannot change the result.
  if (r.trail && strength < 1) {
    const double edge = EdgeCoverage(r.radial);
    if (edge > 0) {
      const double back = WrapTurn(k.angle - p.Angle());
      if (back <= s.trail_angle) {
        // back / trail_angle by the inverse: no division on the way to the pixel's result.
        const double along = std::min(1.0, back * trail_inverse);
        const double t =
            FadePower(1 - along, s.plan, s.trail_falloff) * edge * s.trail_start_opacity;
        strength = std::max(strength, t);
      }
    }
  }
  if (strength > 0) CompositeOver(color, alpha, k.color, strength);
}

TickConstants TickConstantsOf(int32_t count, double length, double half_width,
                              const DialState& s) {
  TickConstants t;
  t.r_in = s.face_radius - length;
  // An empty bar (r_in at or beyond face_edge) is infinitely far away.
  t.on = half_width > 0 && length > 0 && t.r_in < s.face_edge ? 1 : 0;
  t.fixed = count < 1 ? 1 : 0;
  t.half_width = half_width;
  t.spacing = kTwoPi / count;
  t.turns = 1 / t.spacing;
  return t;
}

RingConstants RingConstantsOf(int32_t enabled, double pulse, double inner, double outer,
                              const RgbColor& color, const DialState& s) {
  return {s.ring_width > 0 && enabled != 0 && pulse > 0 ? 1 : 0, inner, outer,
          std::min(1.0, pulse), color};
}

PointerConstants PointerConstantsOf(double angle, double reach, double base_half_width,
                                    double tip_half_width, const RgbColor& color,
                                    const DialState& s) {
  PointerConstants k;
  k.on = s.hub_radius < reach ? 1 : 0;
  k.angle = angle;
  k.reach = reach;
  k.base_half_width = base_half_width;
  k.tip_half_width = tip_half_width;
  k.color = color;
  k.direction_x = std::sin(angle);
  k.direction_y = -std::cos(angle);
  k.trail_end_x = std::sin(angle - s.trail_angle);
  k.trail_end_y = -std::cos(angle - s.trail_angle);
  k.taper = 1 / (reach - s.hub_radius);
  k.lateral_reach = std::max(base_half_width, tip_half_width) + 0.5;
  return k;
}

}  // namespace

DialConstants DialConstantsOf(const DialState& s) {
  DialConstants k;
  // Laid over nothing, the face leaves its own color at its own strength (CompositeOver).
  k.face_on = s.base_opacity > 1e-9 ? 1 : 0;
  k.face_color = s.base_color;
  k.face_alpha = s.base_opacity >= 1 ? 1 : s.base_opacity;
  k.minor = TickConstantsOf(s.minor_tick_count, s.minor_tick_length, s.minor_tick_half_width, s);
  k.major = TickConstantsOf(s.major_tick_count, s.major_tick_length, s.major_tick_half_width, s);
  k.bar_ring = RingConstantsOf(s.bar_ring_enabled, s.bar_pulse, s.bar_ring_inner,
                               s.bar_ring_outer, s.bar_pointer_color, s);
  k.beat_ring = RingConstantsOf(s.beat_ring_enabled, s.beat_pulse, s.beat_ring_inner,
                                s.beat_ring_outer, s.beat_pointer_color, s);
  k.trail_on = s.trail_angle > 1e-6 && s.trail_start_opacity > 0 ? 1 : 0;
  k.trail_inverse = 1 / s.trail_angle;
  k.beat = PointerConstantsOf(s.beat_angle, s.beat_pointer_reach, s.beat_pointer_base_half_width,
                              s.beat_pointer_tip_half_width, s.beat_pointer_color, s);
  k.bar = PointerConstantsOf(s.bar_angle, s.bar_pointer_reach, s.bar_pointer_base_half_width,
                             s.bar_pointer_tip_half_width, s.bar_pointer_color, s);
  return k;
}

namespace {

// ShadeDial with the frame's constants at hand, drawing only the elements named in `elements`:
// leaving out one that reaches nothing at the sample point changes nothing.
[[gnu::always_inline]] inline void DialAt(double dx, double dy, double dist, const DialState& s,
                                          const DialConstants& k, TileCode elements,
                                          RgbColor& color, double& alpha) {
  color = RgbColor{};
  alpha = 0;
  if (!(dist <= s.outer_limit)) return;

  // Ticks, pointers and trails lie in radial bands; half a pixel or more outside its band an
  // element has no coverage, and the pixel's angle is only formed when some element needs it.
  Polar p{dx, dy, dist};
  if (k.face_on != 0 && dist <= s.face_edge) {
    color = k.face_color;
    alpha = k.face_alpha;
  }
  // The pointers are drawn last, but where one of them needs the exact angle, the ticks take it
  // too rather than an approximate one first.
  const bool trail = k.trail_on != 0;
  PointerReach beat, bar;
  if ((elements & (kBeatPointer | kBeatTrail)) != 0) {
    beat = ReachOf(p, k.beat, trail && (elements & kBeatTrail) != 0, s);
  }
  if ((elements & (kBarPointer | kBarTrail)) != 0) {
    bar = ReachOf(p, k.bar, trail && (elements & kBarTrail) != 0, s);
  }
  if (beat.pointer || beat.trail || bar.pointer || bar.trail) p.Angle();
  if (k.minor.on != 0 && (elements & kMinorTicks) != 0) DrawTicks(p, k.minor, s, color, alpha);
  if (k.major.on != 0 && (elements & kMajorTicks) != 0) DrawTicks(p, k.major, s, color, alpha);
  if (k.bar_ring.on != 0 && (elements & kBarRing) != 0) DrawRing(p, k.bar_ring, color, alpha);
  if (k.beat_ring.on != 0 && (elements & kBeatRing) != 0) DrawRing(p, k.beat_ring, color, alpha);
  if (beat.in_band) DrawPointer(p, k.beat, beat, k.trail_inverse, s, color, alpha);
  if (bar.in_band) DrawPointer(p, k.bar, bar, k.trail_inverse, s, color, alpha);
  alpha *= EdgeCoverage(dist - s.face_radius);
}

}  // namespace

void ShadeDial(double dx, double dy, double dist, const DialState& s, RgbColor& color,
               double& alpha) {
  if (s.plan.ready != 0) {
    DialAt(dx, dy, dist, s, s.plan.constants, kEveryElement, color, alpha);
  } else {
    DialAt(dx, dy, dist, s, DialConstantsOf(s), kEveryElement, color, alpha);
  }
}

void ShadeDialElements(double dx, double dy, double dist, const DialState& s,
                       const DialConstants& k, TileCode elements, RgbColor& color, double& alpha) {
  DialAt(dx, dy, dist, s, k, elements, color, alpha);
}

namespace {

// One glyph entry's turn at the sample point: returns true once a full coverage ends the search.
template <bool kWide>
[[gnu::always_inline]] inline bool TryGlyph(const GlyphInstance& glyph, double px, double py,
                                            double& best, const RgbColor*& chosen) {
  // Outside its padded box a glyph covers nothing; skip the call.
  if (px < glyph.box_min_x || px > glyph.box_max_x || py < glyph.box_min_y ||
      py > glyph.box_max_y) {
    return false;
  }
  const double c = kWide ? GlyphCoverageWide(px, py, glyph) : GlyphCoverage(px, py, glyph);
  if (c > best) {  // strictly greater: among equal coverages the earlier entry wins
    best = c;
    chosen = &glyph.color;
    return c >= 1;
  }
  return false;
}

template <bool kWide>
[[gnu::always_inline]] inline void ReadoutAt(double px, double py, const DialState& s,
                                             RgbColor& color, double& alpha) {
  double best = 0;
  const RgbColor* chosen = nullptr;
  const ShadingPlan& plan = s.plan;
  if (plan.ready != 0 && plan.glyph_masks_ready != 0) {
    // Only the entries whose box reaches the sample's column and row band, in entry order.
    uint64_t entries = plan.glyph_column_masks[GlyphBand(px, plan.glyph_band_x0,
                                                         plan.glyph_band_x_scale)] &
                       plan.glyph_row_masks[GlyphBand(py, plan.glyph_band_y0,
                                                      plan.glyph_band_y_scale)];
    while (entries != 0) {
      const int i = std::countr_zero(entries);
      entries &= entries - 1;
      if (TryGlyph<kWide>(s.glyphs[i], px, py, best, chosen)) break;
    }
  } else {
    const int32_t count = std::min(s.glyph_count, kMaxGlyphs);
    for (int32_t i = 0; i < count; ++i) {
      if (TryGlyph<kWide>(s.glyphs[i], px, py, best, chosen)) break;
    }
  }
  if (best > 0) CompositeOver(color, alpha, *chosen, best);
}

template <bool kWide>
[[gnu::always_inline]] inline void PlannedDialAt(const DialState& s, TileCode tile, int32_t x,
                                                 int32_t y, RgbColor& color, double& alpha) {
  const double px = x + 0.5, py = y + 0.5;
  ShadeTileDial<kWide>(s, tile, px, py, color, alpha);
  if ((tile & kTileText) != 0 && InTextRect(x, y, s.plan) && s.glyph_count > 0 &&
      s.text_min_x <= px && px <= s.text_max_x && s.text_min_y <= py && py <= s.text_max_y) {
    ReadoutAt<kWide>(px, py, s, color, alpha);
  }
}

}  // namespace

void ShadeReadout(double px, double py, const DialState& s, RgbColor& color, double& alpha) {
  ReadoutAt<false>(px, py, s, color, alpha);
}

void ShadeTileElements(const DialState& s, TileCode tile, double dx, double dy, double dist,
                       RgbColor& color, double& alpha) {
  DialAt(dx, dy, dist, s, s.plan.constants, tile, color, alpha);
}

[[gnu::target("avx2,fma")]] void ShadeTileElementsWide(const DialState& s, TileCode tile,
                                                       double dx, double dy, double dist,
                                                       RgbColor& color, double& alpha) {
  DialAt(dx, dy, dist, s, s.plan.constants, tile, color, alpha);
}

void ShadePlannedDial(const DialState& s, TileCode tile, int32_t x, int32_t y, RgbColor& color,
                      double& alpha) {
  PlannedDialAt<false>(s, tile, x, y, color, alpha);
}

[[gnu::target("avx2,fma")]] void ShadePlannedDialWide(const DialState& s, TileCode tile,
                                                      int32_t x, int32_t y, RgbColor& color,
                                                      double& alpha) {
  PlannedDialAt<true>(s, tile, x, y, color, alpha);
}

}  // namespace metronova
