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

// An outline edge, from vertex a to vertex b, in double precision (the vertices' exact values).
struct GlyphSegment {
  double ax, ay, bx, by;
};

// Where a glyph's edge bands lie: band k spans glyph y from origin + k / scale to
// origin + (k + 1) / scale (the glyph's own y bounds split evenly); its edges are
// glyph_band_edges[glyph_band_starts[first_band + k] .. glyph_band_starts[first_band + k + 1]),
// each an index into glyph_segments.
struct GlyphBandLayout {
  double origin, scale;
  uint16_t first_band, band_count;
};

constexpr int kGlyphCount = 42;
// The counts are kept in step with the tables by tools/glyphs.
constexpr int kGlyphPointCount = 2121;
constexpr int kContourEndCount = 58;
constexpr int kGlyphBandCount = 1366;
constexpr int kGlyphBandEdgeCount = 5799;

extern const GlyphPoint glyph_points[];
extern const int glyph_point_total;  // number of entries in glyph_points
extern const GlyphRecord glyph_records[kGlyphCount];
extern const uint16_t contour_ends[];
extern const int contour_end_total;  // number of entries in contour_ends
extern const int8_t ascii_to_glyph[128];
// The edge ending at each vertex of glyph_points, from the vertex before it in its contour.
extern const GlyphSegment glyph_segments[kGlyphPointCount];
// Each glyph's edges sorted into horizontal bands, so that the coverage of a sample point visits
// the few edges near its height rather than the whole outline.
extern const GlyphBandLayout glyph_band_layouts[kGlyphCount];
extern const uint16_t glyph_band_starts[kGlyphBandCount + 1];
extern const uint16_t glyph_band_edges[kGlyphBandEdgeCount];

// The band of a glyph's layout holding glyph y; monotone in y, so the edges within any height
// range lie in the bands of its two ends and those between.
inline int GlyphEdgeBand(double y, const GlyphBandLayout& layout) {
  const double k = (y - layout.origin) * layout.scale;
  if (!(k > 0)) return 0;
  if (k >= layout.band_count - 1) return layout.band_count - 1;
  return int(k);
}

// The record of character c, or nullptr when the font has no glyph for it.
const GlyphRecord* FindGlyph(int c);

// The pen advance used for measuring and placing: half the advance for '.' and ':'.
double EffectiveAdvance(int c, const GlyphRecord& glyph);

// Coverage in [0, 1] of the placed glyph at sample point (x, y), pixels in the dial's frame.
double GlyphCoverage(double x, double y, const GlyphInstance& instance);
// The same built for processors with AVX2 and FMA; only for code that has checked they are there.
[[gnu::target("avx2,fma")]] double GlyphCoverageWide(double x, double y,
                                                     const GlyphInstance& instance);

}  // namespace metronova
