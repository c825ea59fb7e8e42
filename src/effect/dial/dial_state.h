// The per-frame dial record: everything the pixel shading needs, in output-buffer pixels.
#pragma once

#include <cstdint>

struct PF_EffectWorld;

namespace metronova {

struct GlyphRecord;

// Straight color, each channel 0..1.
struct RgbColor {
  double red = 0, green = 0, blue = 0;
};

// One placed readout character.
struct GlyphInstance {
  const GlyphRecord* glyph = nullptr;
  double origin_x = 0;    // pixel x of glyph x = 0
  double baseline_y = 0;  // pixel y of glyph y = 0 (glyph y points up)
  double scale = 0;       // pixels per glyph unit
  double box_min_x = 0;   // glyph bounds in pixels, padded by one pixel
  double box_min_y = 0;
  double box_max_x = 0;
  double box_max_y = 0;
  RgbColor color;
};

constexpr int kMaxGlyphs = 72;

struct DialState {
  double center_x;
  double center_y;
  double radius;
  double outer_limit;
  double base_opacity;
  double face_radius;
  double face_edge;
  double ring_width;
  double beat_ring_inner;
  double beat_ring_outer;
  double bar_ring_inner;
  double bar_ring_outer;
  double major_tick_length;
  double major_tick_half_width;
  double minor_tick_length;
  double minor_tick_half_width;
  int32_t beat_ring_enabled;
  int32_t bar_ring_enabled;
  int32_t major_tick_count;
  int32_t minor_tick_count;
  double hub_radius;
  double beat_pointer_length;
  double beat_pointer_base_half_width;
  double beat_pointer_tip_half_width;
  double bar_pointer_length;
  double bar_pointer_base_half_width;
  double bar_pointer_tip_half_width;
  double beat_pointer_reach;
  double bar_pointer_reach;
  double beat_angle;
  double bar_angle;
  double trail_angle;
  double trail_start_opacity;
  double trail_falloff;
  double beat_pulse;
  double bar_pulse;
  RgbColor base_color;
  RgbColor beat_pointer_color;
  RgbColor bar_pointer_color;
  RgbColor upper_text_color;
  RgbColor lower_text_color;
  RgbColor tick_color;
  int32_t blend_mode;
  GlyphInstance glyphs[kMaxGlyphs];
  int32_t glyph_count;
  double text_min_x;
  double text_min_y;
  double text_max_x;
  double text_max_y;
  int32_t input_from_world;
  PF_EffectWorld* input_world;
  int32_t input_left;
  int32_t input_top;
  int32_t input_width;
  int32_t input_height;
};

}  // namespace metronova
