// The per-frame dial record: everything the pixel shading needs, in output-buffer pixels.
#pragma once

#include <cstdint>

#include "hostapi/ae_effect.h"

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

// Rows of the output a shading plan describes at most; a taller dial is shaded without a plan.
constexpr int kMaxPlannedRows = 8192;
// Pieces of the trail's fade table: 2^-e for each binary exponent e it spans, and polynomials
// over [1, 2) for the mantissa.
constexpr int kFadeOctaves = 64;
constexpr int kFadePieces = 256;
constexpr int kFadeTerms = 7;
// Bands across the text box, each with the set of glyph entries whose box reaches into it.
constexpr int kGlyphBands = 64;

// One planned row: which of its pixels can show anything, and which see the uniform core. A span
// holds the pixels x whose offset x − begin, as an unsigned number, is below its width.
struct PlannedRow {
  int32_t begin;  // pixels outside the span show neither dial nor readout
  uint32_t width;
  int32_t core_begin;  // pixels in this span lie in the uniform core
  uint32_t core_width;
};

// Numbers of the shading that stay the same all frame long, worked out once (DialConstantsOf in
// raster/shading.h) so that a pixel only does what depends on it.
struct TickConstants {
  int32_t on;     // half width and length above 0
  int32_t fixed;  // fewer than one tick: every angle is π from it
  double r_in;    // face_radius − length
  double half_width;
  double spacing, turns;  // 2π / count and its inverse
};
struct RingConstants {
  int32_t on;  // width, enabled, pulse
  double inner, outer;
  double strength;  // the pulse, capped at 1
  RgbColor color;
};
// A pointer, with what tells without the pixel's angle where neither it nor its trail can reach.
struct PointerConstants {
  int32_t on;  // hub_radius < reach
  double angle, reach, base_half_width, tip_half_width;
  RgbColor color;
  double direction_x, direction_y;  // unit vector along the pointer: (sin angle, −cos angle)
  double trail_end_x, trail_end_y;  // the same along the trail's far end, trail_angle behind
  double taper;                     // 1 / (reach − hub_radius)
  double lateral_reach;  // the pointer covers nothing farther than this from its center line
};
struct DialConstants {
  int32_t face_on;  // the face leaves face_color at face_alpha where it is drawn
  RgbColor face_color;
  double face_alpha;
  TickConstants minor, major;
  RingConstants bar_ring, beat_ring;
  int32_t trail_on;
  double trail_inverse;  // 1 / trail_angle
  PointerConstants beat, bar;
};

// Per-frame tables that let the pixel pass skip work without changing any result. Worked out by
// PlanShading (raster/shading_plan.h) once the state is in the output buffer's frame; a state
// whose plan is not `ready` is shaded in full, pixel by pixel.
struct ShadingPlan {
  int32_t ready;
  DialConstants constants;
  // Every pixel outside rows [top, top + rows) shows neither dial nor readout.
  int32_t top, rows;
  // outer_limit² with the margin SampleDial allows: sample points farther from the center (by
  // their squared distance) get no dial element.
  double reach_sq;
  // Pixels within this rectangle (x in [text_left, text_right), y in [text_top, text_bottom)) may
  // lie in the text box; no other pixel does.
  int32_t text_left, text_top, text_right, text_bottom;
  // The dial within core_radius of its center has no edge: every element there is either fully
  // on or off, so it shows the same color and alpha everywhere, and in "None" the same pixel.
  double core_radius;
  RgbColor core_color;
  double core_alpha;
  PF_Pixel8 core_pixel8;
  PF_Pixel16 core_pixel16;
  PF_PixelFloat core_pixel_float;
  // The trail's fade v^trail_falloff for v in (0, 1]: v = m × 2^-e with m in [1, 2), so the power
  // is fade_octaves[e] (2^(-e × falloff)) times a Taylor polynomial in m about the middle of m's
  // piece. Absent (fade_ready 0) for falloffs the table does not serve within 1e-14.
  int32_t fade_ready;
  double fade_octaves[kFadeOctaves];
  double fade_terms[kFadePieces][kFadeTerms];
  // The text box cut into kGlyphBands columns and rows; bit i of a band's mask is set when glyph
  // entry i's padded box reaches into it (entries 0..63; absent when there are more).
  int32_t glyph_masks_ready;
  double glyph_band_x0, glyph_band_y0, glyph_band_x_scale, glyph_band_y_scale;
  uint64_t glyph_column_masks[kGlyphBands];
  uint64_t glyph_row_masks[kGlyphBands];
  // The rows from top on, and one empty row after the last that stands for every other row.
  PlannedRow planned_rows[kMaxPlannedRows + 1];
};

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
  ShadingPlan plan;
};

}  // namespace metronova
