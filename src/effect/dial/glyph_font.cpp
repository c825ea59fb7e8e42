// Character lookup, measuring advance and anti-aliased coverage of the readout's vector font.
// The outlines themselves live in glyph_tables.cpp, which is generated.
#include "effect/dial/glyph_font.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace metronova {

const GlyphRecord* FindGlyph(int c) {
  if (c < 0 || c >= 128) return nullptr;
  const int index = ascii_to_glyph[c];
  if (index < 0 || index >= kGlyphCount) return nullptr;
  return &glyph_records[index];
}

double EffectiveAdvance(int c, const GlyphRecord& glyph) {
  const double advance = static_cast<double>(glyph.advance);
  // The point and the colon sit in half a cell so that times and decimals stay compact.
  return (c == '.' || c == ':') ? advance * 0.5 : advance;
}

namespace {

// A sample point in glyph units and what has been learnt about it so far.
struct GlyphProbe {
  double gx, gy;
  double reach;          // distances beyond this change nothing (half a pixel, with a margin)
  bool inside = false;   // even-odd count of the edges crossed by the ray towards +x
  double best2 = 1e300;  // smallest squared distance to an edge within reach
};

// The ray from the probe towards +x crossing edge a-b (both comparisons strict).
[[gnu::always_inline]] inline void Cross(double ax, double ay, double bx, double by,
                                         GlyphProbe& p) {
  if ((by > p.gy) != (ay > p.gy)) {
    const double xc = (ax - bx) * (p.gy - by) / (ay - by) + bx;
    if (xc > p.gx) p.inside = !p.inside;
  }
}

// The squared distance to edge a-b, unless the edge's bounding box lies farther than the reach:
// such an edge cannot change the result.
[[gnu::always_inline]] inline void Approach(double ax, double ay, double bx, double by,
                                            GlyphProbe& p) {
  const double low_x = ax < bx ? ax : bx, high_x = ax < bx ? bx : ax;
  const double low_y = ay < by ? ay : by, high_y = ay < by ? by : ay;
  const bool far = (p.gx - high_x > p.reach) | (low_x - p.gx > p.reach) |
                   (p.gy - high_y > p.reach) | (low_y - p.gy > p.reach);
  if (far) return;
  const double dx = bx - ax;
  const double dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  const double px = p.gx - ax;
  const double py = p.gy - ay;
  double t = 0.0;
  if (len2 > 1e-20) {
    const double along = px * dx + py * dy;
    // Same value as clamping along / len2 to [0, 1], without dividing when clamped.
    t = along <= 0.0 ? 0.0 : (along >= len2 ? 1.0 : along / len2);
  }
  const double ex = px - t * dx;
  const double ey = py - t * dy;
  const double d2 = ex * ex + ey * ey;
  if (d2 < p.best2) p.best2 = d2;
}

[[gnu::always_inline]] inline void Cross(const GlyphSegment& e, GlyphProbe& p) {
  Cross(e.ax, e.ay, e.bx, e.by, p);
}
[[gnu::always_inline]] inline void Approach(const GlyphSegment& e, GlyphProbe& p) {
  Approach(e.ax, e.ay, e.bx, e.by, p);
}

// A glyph given by a record that is not the font's own: every edge of every contour of 3 or more
// vertices, walked from the points; false when there is none.
bool ProbeContours(const GlyphRecord& glyph, GlyphProbe& p) {
  const GlyphPoint* points = glyph_points + glyph.point_start;
  const uint16_t* ends = contour_ends + glyph.contour_start;
  bool any_contour = false;
  int begin = 0;
  for (int k = 0; k < glyph.contour_count; ++k) {
    const int end = ends[k];
    if (end - begin >= 3) {
      any_contour = true;
      for (int i = begin; i < end; ++i) {
        const GlyphPoint& a = points[i == begin ? end - 1 : i - 1];
        const GlyphPoint& b = points[i];
        Cross(a.x, a.y, b.x, b.y, p);
        Approach(a.x, a.y, b.x, b.y, p);
      }
    }
    begin = end;
  }
  return any_contour;
}

[[gnu::always_inline]] inline double CoverageAt(double x, double y,
                                               const GlyphInstance& instance) {
  if (x < instance.box_min_x || x > instance.box_max_x || y < instance.box_min_y ||
      y > instance.box_max_y) {
    return 0.0;
  }
  const GlyphRecord* glyph = instance.glyph;
  if (glyph == nullptr || glyph->contour_count == 0) return 0.0;

  const double inv_scale = 1.0 / instance.scale;
  GlyphProbe probe;
  probe.gx = (x - instance.origin_x) * inv_scale;
  probe.gy = (instance.baseline_y - y) * inv_scale;
  // Only distances under half a pixel change the result; an edge whose bounding box lies
  // farther than that (with a margin for rounding) cannot, so its distance is not computed.
  // Such samples end up at exactly 0 or 1 either way.
  probe.reach = 0.5 * inv_scale * 1.001 + 1e-12;

  const std::ptrdiff_t index = glyph - glyph_records;
  if (index >= 0 && index < kGlyphCount) {
    // A glyph of the font (whose contours all have 3 or more vertices): only the edges of the
    // bands near the sample's height. Crossings come from the band holding it (an edge crossed at
    // that height reaches into it), distances from the bands within reach, or from the whole
    // outline when the reach spans many bands.
    const GlyphBandLayout& layout = glyph_band_layouts[index];
    const uint16_t* starts = glyph_band_starts + layout.first_band;
    const int band = GlyphEdgeBand(probe.gy, layout);
    const int low = GlyphEdgeBand(probe.gy - probe.reach, layout);
    const int high = GlyphEdgeBand(probe.gy + probe.reach, layout);
    if (low == high) {  // then also band == low: one pass does both
      for (int e = starts[band]; e < starts[band + 1]; ++e) {
        const GlyphSegment& segment = glyph_segments[glyph_band_edges[e]];
        Cross(segment, probe);
        Approach(segment, probe);
      }
    } else {
      for (int e = starts[band]; e < starts[band + 1]; ++e) {
        Cross(glyph_segments[glyph_band_edges[e]], probe);
      }
      if (high - low <= 2) {
        for (int e = starts[low]; e < starts[high + 1]; ++e) {
          Approach(glyph_segments[glyph_band_edges[e]], probe);
        }
      } else {
        for (int i = glyph->point_start; i < glyph->point_start + glyph->point_count; ++i) {
          Approach(glyph_segments[i], probe);
        }
      }
    }
  } else if (!ProbeContours(*glyph, probe)) {
    return 0.0;
  }
  if (probe.best2 == 1e300) return probe.inside ? 1.0 : 0.0;  // more than half a pixel from every edge

  const double best = std::sqrt(probe.best2);
  const double signed_distance = probe.inside ? -best : best;
  const double c = 0.5 - instance.scale * signed_distance;
  if (c < 0.0) return 0.0;
  return c < 1.0 ? c : 1.0;
}

}  // namespace

double GlyphCoverage(double x, double y, const GlyphInstance& instance) {
  return CoverageAt(x, y, instance);
}

[[gnu::target("avx2,fma")]] double GlyphCoverageWide(double x, double y,
                                                     const GlyphInstance& instance) {
  return CoverageAt(x, y, instance);
}

}  // namespace metronova
