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

// Tiles of the output a shading plan describes at most: a frame with more tiles of the smallest
// size takes larger ones.
constexpr int kMaxPlannedTiles = 1 << 17;
constexpr int kSmallestTileShift = 3;  // 8 × 8 pixels
constexpr int kLargestTileShift = 12;
// Colors a plan settles whole tiles with, transparent (entry 0) included.
constexpr int kSettledColors = 64;
// Pieces of the trail's fade table: 2^-e for each binary exponent e it spans, and polynomials
// over [1, 2) for the mantissa.
constexpr int kFadeOctaves = 64;
constexpr int kFadePieces = 256;
constexpr int kFadeTerms = 7;
// Bands across the text box, each with the set of glyph entries whose box reaches into it.
constexpr int kGlyphBands = 64;

// A planned tile's code. With kTileSettled every pixel of the tile shows settled color
// (code & kTileColorMask) of the plan; without it the low bits tell which elements of the dial may
// reach a pixel of the tile, the others reaching none. kTileText marks a tile that may reach the
// text box, whose glyphs are laid over either. kTileTrailsOnly marks a tile whose elements are
// only trails, each at its full radial strength, on the face within the rim's full strength: there
// a pixel's color depends on its angle alone. kTileRingsAndTrails marks one whose elements are
// rings and trails only, neither ticks nor pointers.
using TileCode = uint16_t;
constexpr TileCode kTileText = 0x8000;
constexpr TileCode kTileSettled = 0x4000;
constexpr TileCode kTileTrailsOnly = 0x2000;
constexpr TileCode kTileRingsAndTrails = 0x1000;
constexpr TileCode kTileColorMask = kSettledColors - 1;
constexpr TileCode kMinorTicks = 1 << 0;
constexpr TileCode kMajorTicks = 1 << 1;
constexpr TileCode kBarRing = 1 << 2;
constexpr TileCode kBeatRing = 1 << 3;
constexpr TileCode kBeatPointer = 1 << 4;
constexpr TileCode kBeatTrail = 1 << 5;
constexpr TileCode kBarPointer = 1 << 6;
constexpr TileCode kBarTrail = 1 << 7;
constexpr TileCode kEveryElement = 0xFF;

// A color that covers whole tiles: straight color and alpha, and the pixel it gives alone ("None")
// at each depth.
struct SettledColor {
  RgbColor color;
  double alpha;
  PF_Pixel8 pixel8;
  PF_Pixel16 pixel16;
  PF_PixelFloat pixel_float;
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
  // Ready, and in "None": a pixel outside the tiles is transparent black.
  int32_t blank_outside;
  // The processor and the system run AVX2 and FMA: unsettled pixels take the shading compiled for
  // them (fused multiply-adds, the same results within rounding). Decided per frame from the
  // processor's feature bits, as the effect keeps no state between frames.
  int32_t wide_shading;
  DialConstants constants;
  // outer_limit² with the margin SampleDial allows: sample points farther from the center (by
  // their squared distance) get no dial element.
  double reach_sq;
  // Pixels within this rectangle (x in [text_left, text_right), y in [text_top, text_bottom)) may
  // lie in the text box; no other pixel does.
  int32_t text_left, text_top, text_right, text_bottom;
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
  // Settled colors; entry 0 is transparent.
  int32_t settled_colors;
  SettledColor settled[kSettledColors];
  // The tiles: 2^tile_shift pixels square, tile_columns × tile_rows of them from pixel (tile_left,
  // tile_top), row by row, over tile_width × tile_height pixels (the last column and row may be
  // cut short). Every pixel outside them shows neither dial nor readout.
  int32_t tile_left, tile_top, tile_shift;
  uint32_t tile_width, tile_height;
  uint32_t tile_columns, tile_rows;
  TileCode tiles[kMaxPlannedTiles];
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
