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
inline void Cross(const GlyphPoint& a, const GlyphPoint& b, GlyphProbe& p) {
  const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
  if ((by > p.gy) != (ay > p.gy)) {
    const double xc = (ax - bx) * (p.gy - by) / (ay - by) + bx;
    if (xc > p.gx) p.inside = !p.inside;
  }
}

// The squared distance to edge a-b, unless the edge's bounding box lies farther than the reach:
// such an edge cannot change the result.
inline void Approach(const GlyphPoint& a, const GlyphPoint& b, GlyphProbe& p) {
  const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
  const bool far = (p.gx - std::max(ax, bx) > p.reach) | (std::min(ax, bx) - p.gx > p.reach) |
                   (p.gy - std::max(ay, by) > p.reach) | (std::min(ay, by) - p.gy > p.reach);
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

// Every edge of every contour of 3 or more vertices; false when there is none.
template <class Visit>
bool ForEachEdge(const GlyphRecord& glyph, Visit visit) {
  const GlyphPoint* points = glyph_points + glyph.point_start;
  const uint16_t* ends = contour_ends + glyph.contour_start;
  bool any_contour = false;
  int begin = 0;
  for (int k = 0; k < glyph.contour_count; ++k) {
    const int end = ends[k];
    if (end - begin >= 3) {
      any_contour = true;
      for (int i = begin; i < end; ++i) visit(points[i == begin ? end - 1 : i - 1], points[i]);
    }
    begin = end;
  }
  return any_contour;
}

template <class Visit>
void ForEachBandEdge(int band, const GlyphBandLayout& layout, Visit visit) {
  const int first = glyph_band_starts[layout.first_band + band];
  const int last = glyph_band_starts[layout.first_band + band + 1];
  for (int e = first; e < last; ++e) {
    visit(glyph_points[glyph_band_edges[e].from], glyph_points[glyph_band_edges[e].to]);
  }
}

}  // namespace

double GlyphCoverage(double x, double y, const GlyphInstance& instance) {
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
  if (index >= 0 && index < kGlyphCount && glyph_band_layouts[index].band_count > 0) {
    // A glyph of the font: only the edges of the bands near the sample's height. Crossings come
    // from the band holding it (an edge crossed at that height reaches into it), distances from
    // the bands within reach, or from the whole outline when the reach spans many bands.
    const GlyphBandLayout& layout = glyph_band_layouts[index];
    auto cross = [&](const GlyphPoint& a, const GlyphPoint& b) { Cross(a, b, probe); };
    auto approach = [&](const GlyphPoint& a, const GlyphPoint& b) { Approach(a, b, probe); };
    ForEachBandEdge(GlyphEdgeBand(probe.gy, layout), layout, cross);
    const int low = GlyphEdgeBand(probe.gy - probe.reach, layout);
    const int high = GlyphEdgeBand(probe.gy + probe.reach, layout);
    if (high - low <= 2) {
      for (int band = low; band <= high; ++band) ForEachBandEdge(band, layout, approach);
    } else {
      ForEachEdge(*glyph, approach);
    }
  } else {
    const bool any_contour = ForEachEdge(*glyph, [&](const GlyphPoint& a, const GlyphPoint& b) {
      Cross(a, b, probe);
      Approach(a, b, probe);
    });
    if (!any_contour) return 0.0;
  }
  if (probe.best2 == 1e300) return probe.inside ? 1.0 : 0.0;  // more than half a pixel from every edge

  const double best = std::sqrt(probe.best2);
  const double signed_distance = probe.inside ? -best : best;
  const double c = 0.5 - instance.scale * signed_distance;
  if (c < 0.0) return 0.0;
  return c < 1.0 ? c : 1.0;
}

}  // namespace metronova
