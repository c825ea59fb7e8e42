#include "effect/raster/shading.h"

#include "effect/dial/glyph_font.h"

namespace metronova {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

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

// Radial part of the distance to the band r_in..r_out. Where it is 0.5 or more, every element
// confined to that band (tick, pointer, trail) has zero coverage, so its angle work can be skipped.
inline double BandDistance(double dist, double r_in, double r_out) {
  return std::max(r_in - dist, dist - r_out);
}

// Everything inside outer_limit: face, ticks, rings, pointers with trails, rim fade.
void ShadeDial(double dx, double dy, double dist, const DialState& s, RgbColor& color,
               double& alpha) {
  // The pixel's angle, clockwise from 12 o'clock in [0, 2π); only formed when an element needs it.
  double angle = 0;
  bool have_angle = false;
  const auto pixel_angle = [&]() {
    if (!have_angle) {
      angle = WrapTurn(std::atan2(dx, -dy));
      have_angle = true;
    }
    return angle;
  };

  if (s.base_opacity > 0 && dist <= s.face_edge) {
    CompositeOver(color, alpha, s.base_color, s.base_opacity);
  }

  const auto ticks = [&](int32_t count, double length, double half_width) {
    if (!(half_width > 0 && length > 0)) return;
    const double r_in = s.face_radius - length;
    const double r_out = s.face_edge;
    if (!(BandDistance(dist, r_in, r_out) < 0.5)) return;
    const double d =
        RadialBarDistance(dist, TickOffset(pixel_angle(), count), r_in, r_out, half_width, half_width);
    const double c = EdgeCoverage(d);
    if (c > 0) CompositeOver(color, alpha, s.tick_color, c);
  };
  ticks(s.minor_tick_count, s.minor_tick_length, s.minor_tick_half_width);
  ticks(s.major_tick_count, s.major_tick_length, s.major_tick_half_width);

  if (s.ring_width > 0) {
    const auto ring = [&](int32_t enabled, double pulse, double inner, double outer,
                          const RgbColor& ring_color) {
      if (enabled == 0 || !(pulse > 0)) return;
      const double c = EdgeCoverage(BandDistance(dist, inner, outer));
      if (!(c > 0)) return;
      const double strength = std::min(1.0, pulse) * c;
      if (strength > 0) CompositeOver(color, alpha, ring_color, strength);
    };
    ring(s.bar_ring_enabled, s.bar_pulse, s.bar_ring_inner, s.bar_ring_outer, s.bar_pointer_color);
    ring(s.beat_ring_enabled, s.beat_pulse, s.beat_ring_inner, s.beat_ring_outer,
         s.beat_pointer_color);
  }

  // A pointer and its trail are one source: their strengths combine by maximum.
  const auto pointer = [&](double pointer_angle, double reach, double base_half_width,
                           double tip_half_width, const RgbColor& pointer_color) {
    if (!(s.hub_radius < reach)) return;
    const double radial = BandDistance(dist, s.hub_radius, reach);
    if (!(radial < 0.5)) return;
    const double u = pixel_angle();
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
  };
  pointer(s.beat_angle, s.beat_pointer_reach, s.beat_pointer_base_half_width,
          s.beat_pointer_tip_half_width, s.beat_pointer_color);
  pointer(s.bar_angle, s.bar_pointer_reach, s.bar_pointer_base_half_width,
          s.bar_pointer_tip_half_width, s.bar_pointer_color);

  alpha *= EdgeCoverage(dist - s.face_radius);
}

}  // namespace

RgbaPixel ShadeOccupiedPixel(double px, double py, double dx, double dy, double dist_sq, bool far,
                             bool in_text, const RgbaPixel& input, const DialState& s) {
  RgbColor color;
  double alpha = 0;
  if (!far) {
    const double dist = std::sqrt(dist_sq);
    if (dist <= s.outer_limit) ShadeDial(dx, dy, dist, s, color, alpha);
  }

  if (in_text) {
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
