// Character lookup, measuring advance and anti-aliased coverage of the readout's vector font.
// The outlines themselves live in glyph_tables.cpp, which is generated.
#include "effect/dial/glyph_font.h"

#include <algorithm>
#include <cmath>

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

double GlyphCoverage(double x, double y, const GlyphInstance& instance) {
  if (x < instance.box_min_x || x > instance.box_max_x || y < instance.box_min_y ||
      y > instance.box_max_y) {
    return 0.0;
  }
  const GlyphRecord* glyph = instance.glyph;
  if (glyph == nullptr || glyph->contour_count == 0) return 0.0;

  const double inv_scale = 1.0 / instance.scale;
  const double gx = (x - instance.origin_x) * inv_scale;
  const double gy = (instance.baseline_y - y) * inv_scale;

  // Only distances under half a pixel change the result; an edge whose bounding box lies
  // farther than that (with a margin for rounding) cannot, so its distance is not computed.
  // Such samples end up at exactly 0 or 1 either way.
  const double reach = 0.5 * inv_scale * 1.001 + 1e-12;

  const GlyphPoint* points = glyph_points + glyph->point_start;
  const uint16_t* ends = contour_ends + glyph->contour_start;
  bool inside = false;
  bool any_contour = false;
  double best2 = 1e300;  // squared distance in glyph units; one sqrt at the end
  int begin = 0;
  for (int k = 0; k < glyph->contour_count; ++k) {
    const int end = ends[k];
    if (end - begin >= 3) {
      any_contour = true;
      double ax = static_cast<double>(points[end - 1].x);
      double ay = static_cast<double>(points[end - 1].y);
      for (int i = begin; i < end; ++i) {
        const double bx = static_cast<double>(points[i].x);
        const double by = static_cast<double>(points[i].y);
        if ((by > gy) != (ay > gy)) {
          const double xc = (ax - bx) * (gy - by) / (ay - by) + bx;
          if (xc > gx) inside = !inside;
        }
        const bool far = (gx - std::max(ax, bx) > reach) | (std::min(ax, bx) - gx > reach) |
                         (gy - std::max(ay, by) > reach) | (std::min(ay, by) - gy > reach);
        if (!far) {
          const double dx = bx - ax;
          const double dy = by - ay;
          const double len2 = dx * dx + dy * dy;
          const double px = gx - ax;
          const double py = gy - ay;
          double t = 0.0;
          if (len2 > 1e-20) {
            const double along = px * dx + py * dy;
            // Same value as clamping along / len2 to [0, 1], without dividing when clamped.
            t = along <= 0.0 ? 0.0 : (along >= len2 ? 1.0 : along / len2);
          }
          const double ex = px - t * dx;
          const double ey = py - t * dy;
          const double d2 = ex * ex + ey * ey;
          if (d2 < best2) best2 = d2;
        }
        ax = bx;
        ay = by;
      }
    }
    begin = end;
  }
  if (!any_contour) return 0.0;
  if (best2 == 1e300) return inside ? 1.0 : 0.0;  // more than half a pixel from every edge

  const double best = std::sqrt(best2);
  const double signed_distance = inside ? -best : best;
  const double c = 0.5 - instance.scale * signed_distance;
  if (c < 0.0) return 0.0;
  return c < 1.0 ? c : 1.0;
}

}  // namespace metronova
