/*
 * Turns the dial settings and one frame's beat timing into the sizes, angles and strengths the
 * shading reads. The radius is worked out first, because pointer, ring and tick sizes are
 * percentages of it. Capped pointer lengths then give the reaches, and these the rings' edges, so
 * the order of the assignments matters. Readout, input and plan fields of the state are left
 * untouched.
 */
#include "effect/dial/dial_geometry.h"

#include <algorithm>
#include <cmath>

#include "effect/numbers.h"

namespace metronova {

void ComputeDialGeometry(const DialSettings& p, const BeatTiming& timing, double scale,
                         double origin_x, double origin_y, DialState& s) {
  s.radius = scale * p.size * 0.5;
  const double unit = s.radius / 100.0;

  // Anchor 6 becomes 5, hence column 2 and row 1: the center lies one radius left of the position,
  // at its height.
  const int32_t anchor = p.anchor - 1;
  const int32_t column = anchor % 3, row = anchor / 3;
  s.center_x = p.position_x - origin_x - (column - 1) * s.radius;
  s.center_y = p.position_y - origin_y - (row - 1) * s.radius;

  s.base_opacity = p.base_opacity / 100.0;

  s.face_radius = std::max(s.radius - 0.5, 0.0);
  s.hub_radius = std::min(unit * p.hub_radius, s.face_radius);
  s.beat_pointer_length = std::min(unit * p.beat_pointer_length, s.face_radius);
  s.bar_pointer_length = std::min(unit * p.bar_pointer_length, s.face_radius);
  s.face_edge = s.face_radius + 0.5;

  // A pointer capped at the face radius extends to the face's edge: at radius 100, length 100% is
  // capped to 99.5 but reaches 100. The tolerance absorbs rounding.
  s.beat_pointer_reach =
      s.beat_pointer_length >= s.face_radius - 1e-6 ? s.face_edge : s.beat_pointer_length;
  s.bar_pointer_reach =
      s.bar_pointer_length >= s.face_radius - 1e-6 ? s.face_edge : s.bar_pointer_length;

  s.ring_width = std::min(s.face_radius, unit * p.ring_width);
  s.beat_ring_enabled = p.beat_ring ? 1 : 0;
  s.bar_ring_enabled = p.bar_ring ? 1 : 0;
  // Measured from the length, not the reach, so a full-length ring is half a pixel wider than
  // ring_width.
  s.beat_ring_inner = s.beat_pointer_length - s.ring_width;
  s.beat_ring_outer = s.beat_pointer_reach;
  s.bar_ring_inner = s.bar_pointer_length - s.ring_width;
  s.bar_ring_outer = s.bar_pointer_reach;

  s.major_tick_length = std::min(unit * p.major_tick_length, s.face_radius);
  s.minor_tick_length = std::min(unit * p.minor_tick_length, s.face_radius);
  s.major_tick_half_width = unit * p.major_tick_width * 0.5;
  s.minor_tick_half_width = unit * p.minor_tick_width * 0.5;

  s.beat_pointer_base_half_width = 0.045 * s.radius;
  s.beat_pointer_tip_half_width = 0.006 * s.radius;
  s.bar_pointer_base_half_width = 0.04 * s.radius;
  s.bar_pointer_tip_half_width = 0.01 * s.radius;

  // Beats per bar is at most 64 in the panel; the product stays far inside 32 bits.
  s.major_tick_count = SaturateToInt32(timing.beats_per_bar);
  s.minor_tick_count = SaturateToInt32(double(s.major_tick_count) * std::max(1, p.subdivisions));

  s.beat_angle = timing.beat_fraction * kTwoPi;
  s.bar_angle = timing.bar_fraction * kTwoPi;

  // Stopping at 0.98 turns keeps the trail from closing into a full circle.
  s.trail_angle = std::max(0.0, std::min(0.98, p.trail_length)) * kTwoPi;
  s.trail_start_opacity = p.trail_start_opacity / 100.0;
  s.trail_falloff = p.trail_falloff;

  s.outer_limit = s.radius + 1.0;

  s.base_color = p.base_color;
  s.beat_pointer_color = p.beat_pointer_color;
  s.bar_pointer_color = p.bar_pointer_color;
  s.upper_text_color = p.upper_text_color;
  s.lower_text_color = p.lower_text_color;
  s.tick_color = p.tick_color;
  s.blend_mode = p.blend_mode;

  const double decay = p.pulse_decay, falloff = p.pulse_falloff;
  const double intensity = p.pulse_intensity / 100.0;
  double beat_shape = 0, bar_shape = 0;
  // A decay near zero leaves both pulses at 0 and avoids the division.
  if (decay > 1e-9) {
    // With decay 0.5 and falloff 2, fraction 0.25 gives 0.5² = 0.25; the test keeps the power's
    // base positive.
    if (timing.beat_fraction < decay)
      beat_shape = std::pow(1.0 - timing.beat_fraction / decay, falloff);
    if (timing.bar_fraction < decay)
      bar_shape = std::pow(1.0 - timing.bar_fraction / decay, falloff);
  }
  s.beat_pulse = beat_shape * intensity;
  s.bar_pulse = bar_shape * intensity;
}

}  // namespace metronova
