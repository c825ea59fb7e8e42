// The dial's geometry, angles, pulses and colors from its settings and the beat timing: plain
// values in, the dial record the shading reads out.
#pragma once

#include "effect/dial/dial_state.h"
#include "effect/timing/beat_timing.h"

namespace metronova {

// The dial's own settings, as read from the parameters (percentages as the panel shows them).
struct DialSettings {
  int32_t anchor;     // 1..9, row by row
  double position_x;  // layer pixels
  double position_y;
  double size;                 // dial diameter at full resolution
  double base_opacity;         // percent
  double beat_pointer_length;  // percent of the radius
  double bar_pointer_length;
  double hub_radius;
  double trail_length;         // turns
  double trail_start_opacity;  // percent
  double trail_falloff;
  bool beat_ring;
  bool bar_ring;
  double ring_width;       // percent of the radius
  double pulse_intensity;  // percent
  double pulse_decay;      // fraction of a beat (or bar)
  double pulse_falloff;
  int32_t subdivisions;
  double major_tick_length;  // percent of the radius
  double major_tick_width;
  double minor_tick_length;
  double minor_tick_width;
  RgbColor base_color;
  RgbColor beat_pointer_color;
  RgbColor bar_pointer_color;
  RgbColor upper_text_color;
  RgbColor lower_text_color;
  RgbColor tick_color;
  int32_t blend_mode;
};

// Everything but the readout: geometry, angles, pulses and colors. `scale` is the horizontal
// downsample factor, (origin_x, origin_y) the output buffer's origin in layer pixels.
void ComputeDialGeometry(const DialSettings& settings, const BeatTiming& timing, double scale,
                         double origin_x, double origin_y, DialState& state);

}  // namespace metronova
