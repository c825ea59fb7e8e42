// The readout's built-in vector font: straight-edged outlines in constant tables, the character
// lookup, the measuring advance and the anti-aliased coverage of one placed glyph.
#pragma once

#include <cstdint>

#include "effect/dial/dial_state.h"

namespace metronova {

struct GlyphPoint {
  float x, y;
};

struct GlyphRecord {
  uint16_t point_start;    // first vertex in glyph_points
  uint16_t point_count;    // 0 for a glyph without ink
  uint16_t contour_start;  // first entry in contour_ends
  uint16_t contour_count;
  float advance;
  float xmin, ymin, xmax, ymax;
};

constexpr int kGlyphCount = 42;
constexpr int kGlyphPointCount = 2121;  // both counts are kept in step by tools/glyphs
constexpr int kContourEndCount = 58;

extern const GlyphPoint glyph_points[];
extern const int glyph_point_total;  // number of entries in glyph_points
extern const GlyphRecord glyph_records[kGlyphCount];
extern const uint16_t contour_ends[];
extern const int contour_end_total;  // number of entries in contour_ends
extern const int8_t ascii_to_glyph[128];

// The record of character c, or nullptr when the font has no glyph for it.
const GlyphRecord* FindGlyph(int c);

// The pen advance used for measuring and placing: half the advance for '.' and ':'.
double EffectiveAdvance(int c, const GlyphRecord& glyph);

// Coverage in [0, 1] of the placed glyph at sample point (x, y), pixels in the dial's frame.
double GlyphCoverage(double x, double y, const GlyphInstance& instance);

}  // namespace metronova
