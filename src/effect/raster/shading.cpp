#include "effect/raster/shading.h"

#include "effect/dial/glyph_font.h"
#include "effect/numbers.h"

namespace metronova {
namespace {

// fmod(v, 2π), plus 2π when negative. Every angle formed here lies within one turn of [0, 2π),
// where that remainder is v itself, v − 2π (exact, both terms within a factor of two) or v + 2π;
// only stray values pay for the library call.
inline double WrapTurn(double v) {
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

// Angular offset from angle u to the nearest of count evenly spaced ticks, tick 0 at 12 o'clock.
inline double TickOffset(double u, int32_t count) {
  if (count < 1) return kPi;
  const double spacing = kTwoPi / count;
  const double turns = u / spacing;
  return (turns - std::floor(turns + 0.5)) * spacing;
}

// Radial part of the distance to the band r_in..r_out, as the bar distance and the trail form it.
inline double BandDistance(double dist, double r_in, double r_out) {
  return std::max(r_in - dist, dist - r_out);
}

// One ring of ticks at the pixel's angle u.
inline void DrawTicks(double dist, double u, int32_t count, double r_in, double half_width,
                      const DialState& s, RgbColor& color, double& alpha) {
  const double d =
      RadialBarDistance(dist, TickOffset(u, count), r_in, s.face_edge, half_width, half_width);
  const double c = EdgeCoverage(d);
  if (c > 0) CompositeOver(color, alpha, s.tick_color, c);
}

inline void DrawRing(double dist, double pulse, double inner, double outer,
                     const RgbColor& ring_color, RgbColor& color, double& alpha) {
  const double c = EdgeCoverage(BandDistance(dist, inner, outer));
  if (!(c > 0)) return;
  const double strength = std::min(1.0, pulse) * c;
  if (strength > 0) CompositeOver(color, alpha, ring_color, strength);
}

// A pointer and its trail at the pixel's angle u; radial is the pixel's BandDistance from the
// hub to the reach. Pointer and trail are one source: their strengths combine by maximum.
void DrawPointer(double dist, double u, double radial, double pointer_angle, double reach,
                 double base_half_width, double tip_half_width, const RgbColor& pointer_color,
                 const DialState& s, RgbColor& color, double& alpha) {
  const double delta = WrapTurn(u - pointer_angle + kPi) - kPi;
  double strength = EdgeCoverage(
      RadialBarDistance(dist, delta, s.hub_radius, reach, base_half_width, tip_half_width));
  // Once the pointer covers fully, the trail cannot change the result.
  if (strength < 1 && s.trail_angle > 1e-6 && s.trail_start_opacity > 0) {
    const double back = WrapTurn(pointer_angle - u);
    if (back <= s.trail_angle) {
      const double trail = std::pow(1 - back / s.trail_angle, s.trail_falloff) *
                           EdgeCoverage(radial) * s.trail_start_opacity;
      strength = std::max(strength, trail);
    }
  }
  if (strength > 0) CompositeOver(color, alpha, pointer_color, strength);
}

// Everything inside outer_limit: face, ticks, rings, pointers with trails, rim fade.
void ShadeDial(double dx, double dy, double dist, const DialState& s, RgbColor& color,
               double& alpha) {
  // Ticks, pointers and trails lie in radial bands; half a pixel or more outside its band an
  // element has no coverage, so the pixel's angle is only formed when some band reaches it.
  const double minor_r_in = s.face_radius - s.minor_tick_length;
  const double major_r_in = s.face_radius - s.major_tick_length;
  const bool minor = s.minor_tick_half_width > 0 && s.minor_tick_length > 0 &&
                     BandDistance(dist, minor_r_in, s.face_edge) < 0.5;
  const bool major = s.major_tick_half_width > 0 && s.major_tick_length > 0 &&
                     BandDistance(dist, major_r_in, s.face_edge) < 0.5;
  const double beat_radial = BandDistance(dist, s.hub_radius, s.beat_pointer_reach);
  const double bar_radial = BandDistance(dist, s.hub_radius, s.bar_pointer_reach);
  const bool beat = s.hub_radius < s.beat_pointer_reach && beat_radial < 0.5;
  const bool bar = s.hub_radius < s.bar_pointer_reach && bar_radial < 0.5;
  // Clockwise from 12 o'clock, in [0, 2π).
  const double u = (minor || major || beat || bar) ? WrapTurn(std::atan2(dx, -dy)) : 0.0;

  if (s.base_opacity > 0 && dist <= s.face_edge) {
    CompositeOver(color, alpha, s.base_color, s.base_opacity);
  }
  if (minor) {
    DrawTicks(dist, u, s.minor_tick_count, minor_r_in, s.minor_tick_half_width, s, color, alpha);
  }
  if (major) {
    DrawTicks(dist, u, s.major_tick_count, major_r_in, s.major_tick_half_width, s, color, alpha);
  }
  if (s.ring_width > 0) {
    if (s.bar_ring_enabled != 0 && s.bar_pulse > 0) {
      DrawRing(dist, s.bar_pulse, s.bar_ring_inner, s.bar_ring_outer, s.bar_pointer_color, color,
               alpha);
    }
    if (s.beat_ring_enabled != 0 && s.beat_pulse > 0) {
      DrawRing(dist, s.beat_pulse, s.beat_ring_inner, s.beat_ring_outer, s.beat_pointer_color,
               color, alpha);
    }
  }
  if (beat) {
    DrawPointer(dist, u, beat_radial, s.beat_angle, s.beat_pointer_reach,
                s.beat_pointer_base_half_width, s.beat_pointer_tip_half_width, s.beat_pointer_color,
                s, color, alpha);
  }
  if (bar) {
    DrawPointer(dist, u, bar_radial, s.bar_angle, s.bar_pointer_reach,
                s.bar_pointer_base_half_width, s.bar_pointer_tip_half_width, s.bar_pointer_color, s,
                color, alpha);
  }
  alpha *= EdgeCoverage(dist - s.face_radius);
}

}  // namespace

RgbaPixel ShadeOccupiedPixel(const DialSample& sample, const RgbaPixel& input, const DialState& s) {
  RgbColor color;
  double alpha = 0;
  if (!sample.far) {
    const double dist = std::sqrt(sample.dist_sq);
    if (dist <= s.outer_limit) ShadeDial(sample.dx, sample.dy, dist, s, color, alpha);
  }

  if (sample.in_text) {
    const double px = sample.px;
    const double py = sample.py;
    double best = 0;
    const RgbColor* chosen = nullptr;
    const int32_t count = std::min(s.glyph_count, kMaxGlyphs);
    for (int32_t i = 0; i < count; ++i) {
      const GlyphInstance& glyph = s.glyphs[i];
      // Outside its padded box a glyph covers nothing; skip the call.
      if (px < glyph.box_min_x || px > glyph.box_max_x || py < glyph.box_min_y ||
          py > glyph.box_max_y) {
        continue;
      }
      const double c = GlyphCoverage(px, py, glyph);
      if (c > best) {  // strictly greater: among equal coverages the earlier entry wins
        best = c;
        chosen = &glyph.color;
        if (c >= 1) break;
      }
    }
    if (best > 0) CompositeOver(color, alpha, *chosen, best);
  }
  return BlendDial(color, alpha, input, s.blend_mode);
}

}  // namespace metronova
