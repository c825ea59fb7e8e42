// The readout font: the generated tables' invariants, the character map, the measuring advance and
// the anti-aliased coverage of placed glyphs.
#include "effect/dial/glyph_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace metronova {
namespace {

// One text height in glyph units, as the layout uses it.
const double kTextHeightUnits = static_cast<double>(0.74f);

struct Pt {
  double x, y;
};

std::vector<std::vector<Pt>> Contours(const GlyphRecord& g) {
  std::vector<std::vector<Pt>> out;
  int begin = 0;
  for (int k = 0; k < g.contour_count; ++k) {
    const int end = contour_ends[g.contour_start + k];
    std::vector<Pt> c;
    for (int i = begin; i < end; ++i) {
      const GlyphPoint& p = glyph_points[g.point_start + i];
      c.push_back({p.x, p.y});
    }
    out.push_back(c);
    begin = end;
  }
  return out;
}

std::string Name(int index) {
  for (int c = 0; c < 128; ++c) {
    if (ascii_to_glyph[c] == index) return c == ' ' ? std::string("space") : std::string(1, char(c));
  }
  return "#" + std::to_string(index);
}

// Even-odd point in polygon, written independently of the coverage loop.
bool Contains(const std::vector<Pt>& poly, Pt p) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Pt a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double SignedArea(const std::vector<Pt>& c) {
  double s = 0;
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) s += c[j].x * c[i].y - c[i].x * c[j].y;
  return s / 2;  // > 0: counter-clockwise with y up
}

// Proper crossing or touching of segments ab and cd.
bool SegmentsMeet(Pt a, Pt b, Pt c, Pt d) {
  auto orient = [](Pt p, Pt q, Pt r) {
    const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    return (v > 0) - (v < 0);
  };
  auto within = [](Pt p, Pt q, Pt r) {
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
  if (o1 != o2 && o3 != o4) return true;
  return (o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, d)) ||
         (o3 == 0 && within(c, d, a)) || (o4 == 0 && within(c, d, b));
}

// A placed glyph filled in the way the readout layout fills it: box = bounds plus one pixel.
GlyphInstance Place(char c, double origin_x, double baseline_y, double scale) {
  GlyphInstance g;
  g.glyph = FindGlyph(c);
  g.origin_x = origin_x;
  g.baseline_y = baseline_y;
  g.scale = scale;
  g.box_min_x = origin_x + g.glyph->xmin * scale - 1;
  g.box_min_y = baseline_y - g.glyph->ymax * scale - 1;
  g.box_max_x = origin_x + g.glyph->xmax * scale + 1;
  g.box_max_y = baseline_y - g.glyph->ymin * scale + 1;
  return g;
}

// Coverage at a point given in glyph units.
double CoverageAt(const GlyphInstance& g, double gx, double gy) {
  return GlyphCoverage(g.origin_x + gx * g.scale, g.baseline_y - gy * g.scale, g);
}

TEST(GlyphTables, RangesAreContiguousInGlyphOrder) {
  int points = 0;
  int contours = 0;
  for (int i = 0; i < kGlyphCount; ++i) {
    const GlyphRecord& g = glyph_records[i];
    SCOPED_TRACE(Name(i));
    EXPECT_EQ(g.point_start, points);
    EXPECT_EQ(g.contour_start, contours);
    int previous_end = 0;
    for (int k = 0; k < g.contour_count; ++k) {
      const int end = contour_ends[g.contour_start + k];
      EXPECT_GE(end - previous_end, 3) << "contour " << k;
      previous_end = end;
    }
    EXPECT_EQ(previous_end, g.point_count);
    points += g.point_count;
    contours += g.contour_count;
  }
  EXPECT_EQ(points, glyph_point_total);
  EXPECT_EQ(points, kGlyphPointCount);
  EXPECT_EQ(contours, contour_end_total);
  EXPECT_EQ(contours, kContourEndCount);
}

// The coverage finds a sample's edges through the band tables: every edge must be listed in every
// band its height range reaches, by the band function the coverage itself uses, with its exact
// vertices, and the bands of the glyphs must follow one another.
TEST(GlyphTables, BandsListEveryEdgeWhereverItReaches) {
  int bands = 0;
  for (int i = 0; i < kGlyphCount; ++i) {
    const GlyphRecord& g = glyph_records[i];
    const GlyphBandLayout& layout = glyph_band_layouts[i];
    SCOPED_TRACE(Name(i));
    EXPECT_EQ(layout.first_band, bands);
    bands += layout.band_count;
    if (g.contour_count == 0) {
      EXPECT_EQ(layout.band_count, 0);
      continue;
    }
    ASSERT_GE(layout.band_count, 1);
    EXPECT_EQ(layout.origin, double(g.ymin));
    int begin = 0;
    for (int k = 0; k < g.contour_count; ++k) {
      const int end = contour_ends[g.contour_start + k];
      for (int v = begin; v < end; ++v) {
        const int from = g.point_start + (v == begin ? end - 1 : v - 1), to = g.point_start + v;
        // The edge ending at `to` is stored with its two vertices' exact values.
        const GlyphSegment& segment = glyph_segments[to];
        ASSERT_EQ(segment.ax, glyph_points[from].x);
        ASSERT_EQ(segment.ay, glyph_points[from].y);
        ASSERT_EQ(segment.bx, glyph_points[to].x);
        ASSERT_EQ(segment.by, glyph_points[to].y);
        const double low = std::min(glyph_points[from].y, glyph_points[to].y);
        const double high = std::max(glyph_points[from].y, glyph_points[to].y);
        for (int band = GlyphEdgeBand(low, layout); band <= GlyphEdgeBand(high, layout); ++band) {
          const uint16_t* first = glyph_band_edges + glyph_band_starts[layout.first_band + band];
          const uint16_t* last = glyph_band_edges + glyph_band_starts[layout.first_band + band + 1];
          EXPECT_NE(std::find(first, last, to), last)
              << "edge " << from << "-" << to << " missing from band " << band;
        }
      }
      begin = end;
    }
  }
  EXPECT_EQ(bands, kGlyphBandCount);
  EXPECT_EQ(glyph_band_starts[kGlyphBandCount], kGlyphBandEdgeCount);
}

TEST(GlyphTables, BoundsAreTheVertexExtremesAndAdvancesAreUniform) {
  for (int i = 0; i < kGlyphCount; ++i) {
    const GlyphRecord& g = glyph_records[i];
    SCOPED_TRACE(Name(i));
    EXPECT_EQ(g.advance, 0.6f);
    if (g.point_count == 0) {
      EXPECT_EQ(g.contour_count, 0);
      EXPECT_EQ(g.xmin, 0.0f);
      EXPECT_EQ(g.ymin, 0.0f);
      EXPECT_EQ(g.xmax, 0.0f);
      EXPECT_EQ(g.ymax, 0.0f);
      continue;
    }
    float xmin = 1e9f, ymin = 1e9f, xmax = -1e9f, ymax = -1e9f;
    for (int k = 0; k < g.point_count; ++k) {
      const GlyphPoint& p = glyph_points[g.point_start + k];
      xmin = std::min(xmin, p.x);
      ymin = std::min(ymin, p.y);
      xmax = std::max(xmax, p.x);
      ymax = std::max(ymax, p.y);
    }
    EXPECT_EQ(g.xmin, xmin);
    EXPECT_EQ(g.ymin, ymin);
    EXPECT_EQ(g.xmax, xmax);
    EXPECT_EQ(g.ymax, ymax);
  }
}

// The layout measures and fits with these bounds, so they are part of the font's contract.
TEST(GlyphTables, MetricBoxesAreTheFontsOwn) {
  struct Box {
    char c;
    float xmin, ymin, xmax, ymax;
  };
  const Box boxes[] = {
      {'0', 0.068f, -0.01f, 0.532f, 0.74f}, {'1', 0.083f, 0, 0.552f, 0.73f},
      {'2', 0.063f, 0, 0.538f, 0.74f},      {'3', 0.059f, -0.01f, 0.528f, 0.73f},
      {'4', 0.059f, 0, 0.508f, 0.73f},      {'5', 0.062f, -0.01f, 0.53f, 0.73f},
      {'6', 0.053f, -0.01f, 0.547f, 0.73f}, {'7', 0.067f, 0, 0.56f, 0.73f},
      {'8', 0.053f, -0.01f, 0.547f, 0.74f}, {'9', 0.053f, 0, 0.547f, 0.74f},
      {'.', 0.207f, -0.01f, 0.393f, 0.175f}, {':', 0.207f, -0.01f, 0.393f, 0.56f},
      {'/', 0.06f, -0.11f, 0.54f, 0.83f},   {'+', 0.059f, 0.092f, 0.541f, 0.568f},
      {'-', 0.14f, 0.272f, 0.46f, 0.388f},  {' ', 0, 0, 0, 0},
      {'a', 0.058f, -0.01f, 0.523f, 0.56f}, {'b', 0.077f, -0.01f, 0.529f, 0.73f},
      {'c', 0.075f, -0.01f, 0.54f, 0.56f},  {'d', 0.071f, -0.01f, 0.523f, 0.73f},
      {'e', 0.07f, -0.01f, 0.53f, 0.56f},   {'f', 0.049f, 0, 0.536f, 0.73f},
      {'g', 0.072f, -0.18f, 0.523f, 0.56f}, {'h', 0.077f, 0, 0.525f, 0.73f},
      {'i', 0.076f, 0, 0.558f, 0.786f},     {'j', 0.076f, -0.18f, 0.468f, 0.786f},
      {'k', 0.082f, 0, 0.571f, 0.73f},      {'l', 0.027f, 0, 0.559f, 0.73f},
      {'m', 0.047f, 0, 0.553f, 0.56f},      {'n', 0.077f, 0, 0.525f, 0.56f},
      {'o', 0.07f, -0.009f, 0.53f, 0.559f}, {'p', 0.077f, -0.18f, 0.529f, 0.56f},
      {'q', 0.071f, -0.18f, 0.523f, 0.56f}, {'r', 0.097f, 0, 0.549f, 0.56f},
      {'s', 0.065f, -0.009f, 0.535f, 0.559f}, {'t', 0.035f, 0, 0.532f, 0.705f},
      {'u', 0.075f, -0.01f, 0.525f, 0.55f}, {'v', 0.036f, 0, 0.564f, 0.55f},
      {'w', 0.016f, 0, 0.584f, 0.55f},      {'x', 0.036f, 0, 0.564f, 0.55f},
      {'y', 0.036f, -0.18f, 0.564f, 0.55f}, {'z', 0.078f, 0, 0.522f, 0.55f},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(std::string(1, b.c));
    const GlyphRecord* g = FindGlyph(b.c);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->xmin, b.xmin);
    EXPECT_EQ(g->ymin, b.ymin);
    EXPECT_EQ(g->xmax, b.xmax);
    EXPECT_EQ(g->ymax, b.ymax);
  }
}

TEST(GlyphTables, ContoursAreSimpleDisjointAndOriented) {
  for (int i = 0; i < kGlyphCount; ++i) {
    SCOPED_TRACE(Name(i));
    const auto contours = Contours(glyph_records[i]);
    // No repeated consecutive vertex, the closing edge included.
    for (size_t k = 0; k < contours.size(); ++k) {
      const auto& c = contours[k];
      for (size_t a = 0, b = c.size() - 1; a < c.size(); b = a++) {
        EXPECT_FALSE(c[a].x == c[b].x && c[a].y == c[b].y) << "contour " << k << " vertex " << a;
      }
    }
    // No edge meets another one except its two neighbours at their shared vertices: the
    // even-odd fill would otherwise punch holes where strokes overlap.
    struct Edge {
      size_t contour, index;
      Pt a, b;
    };
    std::vector<Edge> edges;
    for (size_t k = 0; k < contours.size(); ++k) {
      const auto& c = contours[k];
      for (size_t a = 0; a < c.size(); ++a) edges.push_back({k, a, c[a], c[(a + 1) % c.size()]});
    }
    for (size_t e = 0; e < edges.size(); ++e) {
      for (size_t f = e + 1; f < edges.size(); ++f) {
        const Edge& p = edges[e];
        const Edge& q = edges[f];
        if (p.contour == q.contour) {
          const size_t n = contours[p.contour].size();
          if ((p.index + 1) % n == q.index || (q.index + 1) % n == p.index) continue;
        }
        EXPECT_FALSE(SegmentsMeet(p.a, p.b, q.a, q.b))
            << "contour " << p.contour << " edge " << p.index << " meets contour " << q.contour
            << " edge " << q.index;
      }
    }
    // Outer contours clockwise, holes (inside an odd number of others) counter-clockwise.
    for (size_t k = 0; k < contours.size(); ++k) {
      int depth = 0;
      for (size_t o = 0; o < contours.size(); ++o) {
        if (o != k && Contains(contours[o], contours[k][0])) ++depth;
      }
      const bool counter_clockwise = SignedArea(contours[k]) > 0;
      EXPECT_EQ(counter_clockwise, depth % 2 == 1) << "contour " << k << " depth " << depth;
    }
  }
}

TEST(GlyphTables, FixedOutlinesAreExact) {
  struct Outline {
    char c;
    std::vector<Pt> points;
  };
  const Outline outlines[] = {
      {'-', {{0.14, 0.272}, {0.14, 0.388}, {0.46, 0.388}, {0.46, 0.272}}},
      {'/', {{0.06, -0.11}, {0.41, 0.83}, {0.54, 0.83}, {0.19, -0.11}}},
      {'+', {{0.238, 0.092}, {0.238, 0.272}, {0.059, 0.272}, {0.059, 0.388}, {0.238, 0.388},
             {0.238, 0.568}, {0.362, 0.568}, {0.362, 0.388}, {0.541, 0.388}, {0.541, 0.272},
             {0.362, 0.272}, {0.362, 0.092}}},
      {'7', {{0.158, 0}, {0.425, 0.62}, {0.192, 0.62}, {0.192, 0.501}, {0.067, 0.501},
             {0.067, 0.73}, {0.56, 0.73}, {0.56, 0.62}, {0.295, 0}}},
      {'1', {{0.084, 0}, {0.084, 0.113}, {0.274, 0.113}, {0.274, 0.609}, {0.083, 0.469},
             {0.083, 0.609}, {0.251, 0.73}, {0.399, 0.73}, {0.399, 0.113}, {0.552, 0.113},
             {0.552, 0}}},
      {'4', {{0.382, 0}, {0.382, 0.145}, {0.059, 0.145}, {0.059, 0.326}, {0.329, 0.73},
             {0.468, 0.73}, {0.179, 0.293}, {0.179, 0.255}, {0.382, 0.255}, {0.382, 0.42},
             {0.508, 0.42}, {0.508, 0}}},
  };
  for (const Outline& o : outlines) {
    SCOPED_TRACE(std::string(1, o.c));
    const GlyphRecord* g = FindGlyph(o.c);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->contour_count, 1);
    ASSERT_EQ(g->point_count, o.points.size());
    for (size_t k = 0; k < o.points.size(); ++k) {
      EXPECT_EQ(glyph_points[g->point_start + k].x, static_cast<float>(o.points[k].x)) << k;
      EXPECT_EQ(glyph_points[g->point_start + k].y, static_cast<float>(o.points[k].y)) << k;
    }
  }
}

bool HasVertex(const std::vector<Pt>& c, float x, float y) {
  for (const Pt& p : c) {
    if (static_cast<float>(p.x) == x && static_cast<float>(p.y) == y) return true;
  }
  return false;
}

struct Extent {
  double xmin = 1e9, ymin = 1e9, xmax = -1e9, ymax = -1e9;
};

Extent ExtentOf(const std::vector<Pt>& c) {
  Extent e;
  for (const Pt& p : c) {
    e.xmin = std::min(e.xmin, p.x);
    e.ymin = std::min(e.ymin, p.y);
    e.xmax = std::max(e.xmax, p.x);
    e.ymax = std::max(e.ymax, p.y);
  }
  return e;
}

TEST(GlyphTables, DotsCountersAndTheDottedZero) {
  // Zero: outer oval from the bottom point clockwise through the key points, a counter and a dot.
  const auto zero = Contours(*FindGlyph('0'));
  ASSERT_EQ(zero.size(), 3u);
  EXPECT_EQ(static_cast<float>(zero[0][0].x), 0.3f);
  EXPECT_EQ(static_cast<float>(zero[0][0].y), -0.01f);
  const float key[][2] = {{0.068f, 0.208f}, {0.068f, 0.522f}, {0.3f, 0.74f},
                          {0.532f, 0.522f}, {0.532f, 0.208f}};
  size_t at = 0;
  for (const auto& k : key) {
    while (at < zero[0].size() && !(static_cast<float>(zero[0][at].x) == k[0] &&
                                    static_cast<float>(zero[0][at].y) == k[1])) {
      ++at;
    }
    EXPECT_LT(at, zero[0].size()) << "(" << k[0] << ", " << k[1] << ") missing or out of order";
  }
  const Extent dot = ExtentOf(zero[2]);
  EXPECT_NEAR(dot.xmin, 0.234, 1e-6);
  EXPECT_NEAR(dot.xmax, 0.366, 1e-6);
  EXPECT_NEAR(dot.ymin, 0.305, 1e-6);
  EXPECT_NEAR(dot.ymax, 0.429, 1e-6);
  EXPECT_TRUE(Contains(zero[1], {0.3, 0.367}));  // the dot sits in the counter

  // Point: one 16-vertex oval through its four extremes.
  const auto point = Contours(*FindGlyph('.'));
  ASSERT_EQ(point.size(), 1u);
  EXPECT_EQ(point[0].size(), 16u);
  EXPECT_TRUE(HasVertex(point[0], 0.3f, -0.01f));
  EXPECT_TRUE(HasVertex(point[0], 0.393f, 0.082f));
  EXPECT_TRUE(HasVertex(point[0], 0.3f, 0.175f));
  EXPECT_TRUE(HasVertex(point[0], 0.207f, 0.082f));

  // Colon: the point's oval and an upper dot from 0.393 to 0.56.
  const auto colon = Contours(*FindGlyph(':'));
  ASSERT_EQ(colon.size(), 2u);
  EXPECT_EQ(colon[0].size(), 16u);
  EXPECT_EQ(colon[1].size(), 16u);
  for (size_t k = 0; k < 16; ++k) {
    EXPECT_EQ(colon[0][k].x, point[0][k].x);
    EXPECT_EQ(colon[0][k].y, point[0][k].y);
  }
  const Extent upper = ExtentOf(colon[1]);
  EXPECT_EQ(static_cast<float>(upper.ymin), 0.393f);
  EXPECT_EQ(static_cast<float>(upper.ymax), 0.56f);

  // Eight: an outer outline with two counters; i and j: a body and a separate dot above it.
  const auto eight = Contours(*FindGlyph('8'));
  ASSERT_EQ(eight.size(), 3u);
  EXPECT_TRUE(Contains(eight[0], eight[1][0]));
  EXPECT_TRUE(Contains(eight[0], eight[2][0]));
  for (char c : {'i', 'j'}) {
    SCOPED_TRACE(std::string(1, c));
    const auto contours = Contours(*FindGlyph(c));
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_GT(ExtentOf(contours[1]).ymin, ExtentOf(contours[0]).ymax);
    EXPECT_EQ(static_cast<float>(ExtentOf(contours[1]).ymax), 0.786f);
  }
}

TEST(GlyphLookup, CharacterMap) {
  for (int c = 0; c < 128; ++c) {
    int expected = -1;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'a' && c <= 'z') expected = 16 + (c - 'a');
    if (c == '.') expected = 10;
    if (c == ':') expected = 11;
    if (c == '/') expected = 12;
    if (c == '+') expected = 13;
    if (c == '-') expected = 14;
    if (c == ' ') expected = 15;
    EXPECT_EQ(ascii_to_glyph[c], expected) << "code " << c;
    const GlyphRecord* g = FindGlyph(c);
    if (expected < 0) {
      EXPECT_EQ(g, nullptr) << "code " << c;
    } else {
      EXPECT_EQ(g, &glyph_records[expected]) << "code " << c;
    }
  }
  // Upper case, bytes of 128 and above and negative values have no glyph.
  for (int c : {int{'A'}, int{'Z'}, 128, 200, 255, 256, -1, -128}) EXPECT_EQ(FindGlyph(c), nullptr) << c;
}

TEST(GlyphLookup, EffectiveAdvanceHalvesPointAndColon) {
  for (int c = 0; c < 128; ++c) {
    const GlyphRecord* g = FindGlyph(c);
    if (g == nullptr) continue;
    const double full = static_cast<double>(0.6f);
    EXPECT_EQ(EffectiveAdvance(c, *g), (c == '.' || c == ':') ? full * 0.5 : full) << c;
  }
  EXPECT_NEAR(EffectiveAdvance('.', *FindGlyph('.')), 0.3, 1e-7);
  EXPECT_NEAR(EffectiveAdvance(':', *FindGlyph(':')), 0.3, 1e-7);
}

// Samples at a signed distance from the middle of a straight edge of a fixed outline: the ramp is
// one pixel wide and centered on the edge (positive offsets are inside).
TEST(GlyphCoverage, RampAcrossAnEdge) {
  struct Edge {
    char c;
    Pt a, b;  // clockwise, so the ink lies to the right of a -> b
  };
  const Edge edges[] = {
      {'-', {0.14, 0.388}, {0.46, 0.388}},  // top
      {'-', {0.14, 0.272}, {0.14, 0.388}},  // left
      {'/', {0.06, -0.11}, {0.41, 0.83}},   // slanted
      {'7', {0.56, 0.62}, {0.295, 0}},      // slanted, underside of the stroke
      {'1', {0.399, 0.73}, {0.399, 0.113}},  // right side of the stem
  };
  struct Offset {
    double pixels, coverage;
  };
  const Offset offsets[] = {{0.0, 0.5}, {0.5, 1.0}, {-0.5, 0.0}, {0.25, 0.75},
                            {-0.25, 0.25}, {0.9, 1.0}, {-3.0, 0.0}};
  for (double scale : {30.0, 60.0, 240.0}) {
    for (const Edge& e : edges) {
      const GlyphInstance g = Place(e.c, 100.25, 400.5, scale);
      const Pt a{static_cast<float>(e.a.x), static_cast<float>(e.a.y)};
      const Pt b{static_cast<float>(e.b.x), static_cast<float>(e.b.y)};
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      const Pt right{(b.y - a.y) / len, -(b.x - a.x) / len};
      const Pt mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
      for (const Offset& o : offsets) {
        const double d = o.pixels / scale;
        EXPECT_NEAR(CoverageAt(g, mid.x + right.x * d, mid.y + right.y * d), o.coverage, 1e-9)
            << e.c << " scale " << scale << " offset " << o.pixels;
      }
    }
  }
}

TEST(GlyphCoverage, BoxIsInclusiveAndRejectsBeyond) {
  // A box drawn tight on the bounds, so that its border runs through ink on the minus sign's edges.
  GlyphInstance g = Place('-', 50, 80, 100);
  g.box_min_x = g.origin_x + g.glyph->xmin * g.scale;
  g.box_max_x = g.origin_x + g.glyph->xmax * g.scale;
  g.box_min_y = g.baseline_y - g.glyph->ymax * g.scale;
  g.box_max_y = g.baseline_y - g.glyph->ymin * g.scale;
  const double mid_x = (g.box_min_x + g.box_max_x) / 2;
  const double mid_y = (g.box_min_y + g.box_max_y) / 2;
  struct Case {
    double x, y, dx, dy;  // a point on the border and the outward direction
  };
  const Case cases[] = {{g.box_min_x, mid_y, -1, 0},
                        {g.box_max_x, mid_y, 1, 0},
                        {mid_x, g.box_min_y, 0, -1},
                        {mid_x, g.box_max_y, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_NEAR(GlyphCoverage(c.x, c.y, g), 0.5, 1e-9) << c.x << ", " << c.y;
    const double beyond = 1e-9;
    EXPECT_EQ(GlyphCoverage(c.x + c.dx * beyond, c.y + c.dy * beyond, g), 0.0);
  }
}

TEST(GlyphCoverage, ZeroCounterHoldsOnlyTheDot) {
  struct Case {
    double text_height, gx, gy, coverage, tolerance;
  };
  const Case cases[] = {
      {10, 0.3, 0.367, 1.0, 0.0},   // dot center
      {10, 0.3, 0.2, 0.0, 0.0},     // between dot and counter edge
      {10, 0.3, 0.53, 0.0, 0.0},    // above the dot
      {3, 0.3, 0.367, 0.75, 0.02},  // the dot is narrower than the ramp
      {100, 0.3, 0.2, 0.0, 0.0},
      {100, 0.1, 0.367, 1.0, 0.0},  // in the left stroke
  };
  for (const Case& c : cases) {
    const GlyphInstance g = Place('0', 20.5, 60.5, c.text_height / kTextHeightUnits);
    EXPECT_NEAR(CoverageAt(g, c.gx, c.gy), c.coverage, c.tolerance)
        << "height " << c.text_height << " at " << c.gx << ", " << c.gy;
  }
}

TEST(GlyphCoverage, CountersAndGapsStayOpen) {
  const double scale = 20 / kTextHeightUnits;
  const double half_pixel = 0.5 / scale;
  const double lower_top = static_cast<double>(0.175f);     // top of the colon's lower dot
  const double upper_bottom = static_cast<double>(0.393f);  // bottom of its upper dot
  struct Case {
    char c;
    double gx, gy, coverage;
  };
  const Case cases[] = {
      // Colon: nothing between the dots once half a pixel away from both.
      {':', 0.3, lower_top + half_pixel, 0.0},
      {':', 0.3, 0.284, 0.0},
      {':', 0.3, upper_bottom - half_pixel, 0.0},
      {':', 0.3, lower_top + half_pixel / 2, 0.25},
      {':', 0.3, upper_bottom - half_pixel / 2, 0.25},
      {':', 0.3, 0.082, 1.0},
      {':', 0.3, 0.4765, 1.0},
      // Counters are holes.
      {'8', 0.3, 0.2, 0.0},
      {'8', 0.3, 0.53, 0.0},
      {'8', 0.3, 0.37, 1.0},
      {'o', 0.3, 0.275, 0.0},
      {'6', 0.3, 0.24, 0.0},
      {'9', 0.3, 0.49, 0.0},
  };
  for (const Case& c : cases) {
    const GlyphInstance g = Place(c.c, 7.5, 30.5, scale);
    EXPECT_NEAR(CoverageAt(g, c.gx, c.gy), c.coverage, 1e-9) << c.c << " at " << c.gy;
  }
}

TEST(GlyphCoverage, GlyphWithoutInkIsEmpty) {
  const GlyphRecord* space = FindGlyph(' ');
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->point_count, 0);
  GlyphInstance g;
  g.glyph = space;
  g.origin_x = 10;
  g.baseline_y = 10;
  g.scale = 50;
  g.box_min_x = -100;  // a box around the sample, so that only the outline test can answer
  g.box_min_y = -100;
  g.box_max_x = 100;
  g.box_max_y = 100;
  for (double x : {0.0, 10.0, 25.0}) EXPECT_EQ(GlyphCoverage(x, 5, g), 0.0);
}

// The ramp is measured in pixels: doubling the scale about the same edge keeps it one pixel wide.
TEST(GlyphCoverage, RampWidthIndependentOfScale) {
  for (double pixels : {-0.75, -0.4, -0.1, 0.0, 0.2, 0.45, 0.8}) {
    double previous = -1;
    for (double scale : {25.0, 50.0, 100.0, 200.0}) {
      const GlyphInstance g = Place('-', 0, 0, scale);
      // From the middle of the top edge; positive offsets go down, into the stroke.
      const double x = g.origin_x + 0.3 * g.scale;
      const double y = g.baseline_y - static_cast<double>(0.388f) * g.scale + pixels;
      const double c = GlyphCoverage(x, y, g);
      EXPECT_NEAR(c, std::clamp(0.5 + pixels, 0.0, 1.0), 1e-9) << pixels << " at " << scale;
      if (previous >= 0) {
        EXPECT_NEAR(c, previous, 1e-9);
      }
      previous = c;
    }
  }
}

// The coverage as plainly stated: crossings and distances over every edge, one division per
// edge. The effect's version skips distance work for edges more than half a pixel away and must
// still agree exactly.
double PlainCoverage(double x, double y, const GlyphInstance& g) {
  if (x < g.box_min_x || x > g.box_max_x || y < g.box_min_y || y > g.box_max_y) return 0;
  if (g.glyph->contour_count == 0) return 0;
  const double gx = (x - g.origin_x) * (1 / g.scale);
  const double gy = (g.baseline_y - y) * (1 / g.scale);
  bool inside = false;
  double best = 1e9;
  int previous_end = 0;
  for (int k = 0; k < g.glyph->contour_count; ++k) {
    const int end = contour_ends[g.glyph->contour_start + k];
    if (end - previous_end >= 3) {
      for (int i = previous_end; i < end; ++i) {
        const GlyphPoint& pa = glyph_points[g.glyph->point_start + (i == previous_end ? end - 1 : i - 1)];
        const GlyphPoint& pb = glyph_points[g.glyph->point_start + i];
        const double ax = pa.x, ay = pa.y, bx = pb.x, by = pb.y;
        if ((by > gy) != (ay > gy)) {
          const double xc = (ax - bx) * (gy - by) / (ay - by) + bx;
          if (xc > gx) inside = !inside;
        }
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        double t = 0;
        if (len2 > 1e-20) t = std::clamp(((gx - ax) * dx + (gy - ay) * dy) / len2, 0.0, 1.0);
        best = std::min(best, std::sqrt((gx - ax - t * dx) * (gx - ax - t * dx) +
                                        (gy - ay - t * dy) * (gy - ay - t * dy)));
      }
    }
    previous_end = end;
  }
  if (best > 1e8) return 0;
  const double c = 0.5 - g.scale * (inside ? -best : best);
  return c < 0 ? 0 : std::min(1.0, c);
}

TEST(GlyphCoverage, MatchesThePlainFormulaEverywhere) {
  for (int index = 0; index < kGlyphCount; ++index) {
    for (double text_height : {3.0, 10.0, 37.0, 150.0}) {
      const char c = Name(index) == "space" ? ' ' : Name(index)[0];
      const GlyphInstance g = Place(c, 12.25, 200.75, text_height / kTextHeightUnits);
      const int steps = 48;
      for (int j = 0; j <= steps; ++j) {
        for (int i = 0; i <= steps; ++i) {
          // A grid across the padded box and a little beyond, off the pixel lattice.
          const double x = g.box_min_x - 0.5 + (g.box_max_x - g.box_min_x + 1) * (i + 0.37) / steps;
          const double y = g.box_min_y - 0.5 + (g.box_max_y - g.box_min_y + 1) * (j + 0.61) / steps;
          ASSERT_EQ(GlyphCoverage(x, y, g), PlainCoverage(x, y, g))
              << Name(index) << " height " << text_height << " at " << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace metronova
