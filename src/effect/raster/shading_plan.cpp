#include "effect/raster/shading_plan.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "effect/dial/glyph_font.h"
#include "effect/numbers.h"
#include "effect/raster/channels.h"
#include "effect/raster/shading.h"
#include "effect/raster/turn_angle.h"

namespace metronova {
namespace {

bool Finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// floor(v) held to [low, high], as an integer.
int32_t FloorWithin(double v, int32_t low, int32_t high) {
  return int32_t(std::clamp(std::floor(v), double(low), double(high)));
}

// Taylor terms of m^f about the middle of each mantissa piece, and 2^(-e f) for each octave e.
// False, leaving no table, where the terms would not reach 1e-14: the seventh term's factor
// binomial(f, 7) × (1/512)^7 stays below 1e-16 for 0 < f <= 12.
bool PlanFade(double falloff, ShadingPlan& p) {
  if (!(falloff > 0 && falloff <= 12)) return false;
  for (int e = 0; e < kFadeOctaves; ++e) p.fade_octaves[e] = std::pow(std::ldexp(1.0, -e), falloff);
  for (int piece = 0; piece < kFadePieces; ++piece) {
    const double middle = 1.0 + (piece + 0.5) / kFadePieces;
    double term = std::pow(middle, falloff);
    for (int k = 0; k < kFadeTerms; ++k) {
      p.fade_terms[piece][k] = term;
      term *= (falloff - k) / ((k + 1) * middle);
    }
  }
  return true;
}

// Which glyph entries reach each column and row band of the text box.
bool PlanGlyphBands(const DialState& s, ShadingPlan& p) {
  std::fill(std::begin(p.glyph_column_masks), std::end(p.glyph_column_masks), 0);
  std::fill(std::begin(p.glyph_row_masks), std::end(p.glyph_row_masks), 0);
  if (s.glyph_count < 1 || s.glyph_count > 64) return false;
  if (!Finite({s.text_min_x, s.text_min_y, s.text_max_x, s.text_max_y})) return false;
  const double width = s.text_max_x - s.text_min_x, height = s.text_max_y - s.text_min_y;
  p.glyph_band_x0 = s.text_min_x;
  p.glyph_band_y0 = s.text_min_y;
  p.glyph_band_x_scale = width > 0 ? kGlyphBands / width : 0;
  p.glyph_band_y_scale = height > 0 ? kGlyphBands / height : 0;
  for (int i = 0; i < s.glyph_count; ++i) {
    const GlyphInstance& g = s.glyphs[i];
    if (!Finite({g.box_min_x, g.box_min_y, g.box_max_x, g.box_max_y})) return false;
    const uint64_t bit = uint64_t{1} << i;
    const int x1 = GlyphBand(g.box_max_x, p.glyph_band_x0, p.glyph_band_x_scale);
    for (int k = GlyphBand(g.box_min_x, p.glyph_band_x0, p.glyph_band_x_scale); k <= x1; ++k) {
      p.glyph_column_masks[k] |= bit;
    }
    const int y1 = GlyphBand(g.box_max_y, p.glyph_band_y0, p.glyph_band_y_scale);
    for (int k = GlyphBand(g.box_min_y, p.glyph_band_y0, p.glyph_band_y_scale); k <= y1; ++k) {
      p.glyph_row_masks[k] |= bit;
    }
  }
  return true;
}

// A tile's sample points as seen from the dial's center: their least and greatest distance, and
// where the tile keeps well clear of the center, bounds of their angles' offsets from the angle
// of its middle (each with a margin far above rounding error).
struct TileView {
  double near, far;
  bool angled;  // the offsets below hold
  double middle, low, high;
};

// v moved into (−π, π] by whole turns. The angles compared here differ by less than two turns,
// where one step is exact enough; only stray values pay for the library call.
double AngleBetweenHalfTurns(double v) {
  if (v > kPi) {
    v -= kTwoPi;
  } else if (v <= -kPi) {
    v += kTwoPi;
  }
  if (v > kPi || v <= -kPi) {
    v = std::remainder(v, kTwoPi);
    if (v <= -kPi) v += kTwoPi;
  }
  return v;
}

TileView ViewOf(double x0, double y0, double x1, double y1, const DialState& s) {
  TileView v{};
  const double cx = s.center_x, cy = s.center_y;
  const double nx = std::clamp(cx, x0, x1) - cx, ny = std::clamp(cy, y0, y1) - cy;
  const double fx = std::max(std::fabs(x0 - cx), std::fabs(x1 - cx));
  const double fy = std::max(std::fabs(y0 - cy), std::fabs(y1 - cy));
  const double far = std::sqrt(fx * fx + fy * fy);
  const double margin = 1e-9 * (1 + far);
  v.near = std::max(0.0, std::sqrt(nx * nx + ny * ny) - margin);
  v.far = far + margin;
  // Every sample point lies within `half` of the tile's middle, which lies at a distance d from
  // the center; seen from there, the point lies less than asin(half / d) ≤ half / sqrt(d² −
  // half²) off the middle's angle.
  const double mx = (x0 + x1) / 2 - cx, my = (y0 + y1) / 2 - cy;
  const double half = 0.5 * std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
  const double middle_sq = mx * mx + my * my, gap = middle_sq - half * half;
  v.angled = v.near >= 1 && gap > 1;
  if (!v.angled) return v;
  v.middle = TurnAngle(mx, my);
  v.high = half / std::sqrt(gap) * (1 + 1e-9) + 1e-9;
  v.low = -v.high;
  return v;
}

// Whether an element along angle theta may reach the tile: a sample point whose angle lies more
// than `spread` from theta is out of its reach.
bool MayReachAlong(const TileView& v, double theta, double spread) {
  if (!v.angled || !(spread < kPi / 2)) return true;
  const double offset = AngleBetweenHalfTurns(theta - v.middle);
  for (double o : {offset - kTwoPi, offset, offset + kTwoPi}) {
    if (o >= v.low - spread && o <= v.high + spread) return true;
  }
  return false;
}

// Whether the band r_in..r_out reaches the tile: a sample point half a pixel or more outside it
// gets none of it.
bool MayReachBand(const TileView& v, double r_in, double r_out) {
  return !(v.far <= r_in - 0.5 || v.near >= r_out + 0.5);
}

// Whether every sample point of the tile lies half a pixel or more inside the band.
bool FillsBand(const TileView& v, double r_in, double r_out) {
  return v.near >= r_in + 0.5 && v.far <= r_out - 0.5;
}

bool TicksMayReach(const TileView& v, const TickConstants& t, const DialState& s) {
  if (t.on == 0 || !MayReachBand(v, t.r_in, s.face_edge)) return false;
  if (t.fixed != 0) return !(v.near * kPi >= t.half_width + 0.5);  // every tick offset is π
  if (!v.angled) return true;
  // A tick at angle n × spacing reaches only points whose angle lies within `spread` of it.
  const double spread = (t.half_width + 0.5) / v.near + 1e-9;
  if (v.high - v.low + 2 * spread >= kTwoPi) return true;
  const double first = std::ceil((v.middle + v.low - spread) * t.turns - 1e-9);
  const double last = std::floor((v.middle + v.high + spread) * t.turns + 1e-9);
  return !(first > last);
}

// Which elements of the pointer k (its bits `pointer` and `trail`) may reach the tile.
TileCode PointerMayReach(const TileView& v, const PointerConstants& k, bool trail_on,
                         TileCode pointer, TileCode trail, const DialState& s) {
  if (k.on == 0 || !MayReachBand(v, s.hub_radius, k.reach)) return 0;
  TileCode code = 0;
  if (!v.angled || MayReachAlong(v, k.angle, k.lateral_reach / v.near + 1e-9)) code |= pointer;
  if (trail_on) {
    // The trail covers the points whose angle lies behind the pointer's by trail_angle at most:
    // does the tile's span of such backward offsets meet [0, trail_angle]?
    bool meets = true;
    if (v.angled) {
      const double width = v.high - v.low;
      double back = std::fmod(k.angle - v.middle - v.high, kTwoPi);
      if (back < 0) back += kTwoPi;
      meets = back <= s.trail_angle + 1e-9 || back + width >= kTwoPi - 1e-9;
    }
    if (meets) code |= trail;
  }
  return code;
}

// The settled color for (color, alpha), added when it is new; -1 when the table is full.
int SettledIndex(const RgbColor& color, double alpha, ShadingPlan& p) {
  // Newest first: neighbouring tiles tend to share a color.
  for (int i = p.settled_colors - 1; i >= 0; --i) {
    const SettledColor& c = p.settled[i];
    if (c.color.red == color.red && c.color.green == color.green && c.color.blue == color.blue &&
        c.alpha == alpha) {
      return i;
    }
  }
  if (p.settled_colors == kSettledColors) return -1;
  SettledColor& c = p.settled[p.settled_colors];
  c.color = color;
  c.alpha = alpha;
  const RgbaPixel alone = BlendDial(color, alpha, RgbaPixel{}, 1);
  Store(alone, c.pixel8);
  Store(alone, c.pixel16);
  Store(alone, c.pixel_float);
  return p.settled_colors++;
}

// The code of the tile whose sample points span x0..x1 and y0..y1.
// A tile within core_radius of the center has code `core`.
TileCode PlanTile(double x0, double y0, double x1, double y1, double core_radius, TileCode core,
                  const DialState& s, ShadingPlan& p) {
  const TileView v = ViewOf(x0, y0, x1, y1, s);
  // Half a pixel beyond face_radius the rim fade leaves nothing.
  if (v.near >= s.face_radius + 0.5) return kTileSettled;
  if (v.far <= core_radius) return core;
  const DialConstants& k = p.constants;
  TileCode code = 0;
  if (TicksMayReach(v, k.minor, s)) code |= kMinorTicks;
  if (TicksMayReach(v, k.major, s)) code |= kMajorTicks;
  bool uniform_rings = true;
  auto ring = [&](const RingConstants& r, TileCode bit) {
    if (r.on == 0 || !MayReachBand(v, r.inner, r.outer)) return;
    code |= bit;
    uniform_rings = uniform_rings && FillsBand(v, r.inner, r.outer);
  };
  ring(k.bar_ring, kBarRing);
  ring(k.beat_ring, kBeatRing);
  const bool trail = k.trail_on != 0;
  code |= PointerMayReach(v, k.beat, trail, kBeatPointer, kBeatTrail, s);
  code |= PointerMayReach(v, k.bar, trail, kBarPointer, kBarTrail, s);

  const bool rings_and_trails = (code & ~(kBarRing | kBeatRing | kBeatTrail | kBarTrail)) == 0;
  // Within the rim's full strength the face (drawn out to face_edge) is everywhere.
  if (!(v.far <= s.face_radius - 0.5)) return rings_and_trails ? code | kTileRingsAndTrails : code;
  const TileCode varying = code & ~(kBarRing | kBeatRing);
  if ((code & ~(kBeatTrail | kBarTrail)) == 0 && code != 0 &&
      ((code & kBeatTrail) == 0 || FillsBand(v, s.hub_radius, k.beat.reach)) &&
      ((code & kBarTrail) == 0 || FillsBand(v, s.hub_radius, k.bar.reach))) {
    return code | kTileTrailsOnly;
  }
  // Settled: every element is either absent or a ring at its full strength.
  if (varying != 0 || !uniform_rings) return rings_and_trails ? code | kTileRingsAndTrails : code;
  RgbColor color;
  double alpha = 0;
  const double dx = x0 - s.center_x, dy = y0 - s.center_y;
  ShadeDialElements(dx, dy, std::sqrt(dx * dx + dy * dy), s, k, code, color, alpha);
  const int settled = SettledIndex(color, alpha, p);
  return settled < 0 ? code : TileCode(kTileSettled | settled);
}

// What the readout lays over a tile whose sample points span x0..x1 and y0..y1.
struct ReadoutOverTile {
  enum { kVaries, kNothing, kCovered } kind;
  const RgbColor* color;  // kCovered: the glyph color every pixel shows at full strength
};

// Whether some edge of the placed font glyph comes within half a pixel (with a margin) of the
// tile; where none does, the glyph's coverage over the tile is 0 or 1 throughout.
bool GlyphEdgeNear(const GlyphInstance& g, std::ptrdiff_t index, double x0, double y0, double x1,
                   double y1) {
  const double inverse = 1 / g.scale;
  const double reach = 0.5 * inverse * 1.01 + 1e-9;
  const double gx0 = (x0 - g.origin_x) * inverse - reach, gx1 = (x1 - g.origin_x) * inverse + reach;
  const double gy0 = (g.baseline_y - y1) * inverse - reach;
  const double gy1 = (g.baseline_y - y0) * inverse + reach;
  if (!(gx0 <= gx1 && gy0 <= gy1)) return true;  // not numbers
  const GlyphBandLayout& layout = glyph_band_layouts[index];
  const uint16_t* starts = glyph_band_starts + layout.first_band;
  const int low = GlyphEdgeBand(gy0, layout), high = GlyphEdgeBand(gy1, layout);
  for (int e = starts[low]; e < starts[high + 1]; ++e) {
    const GlyphSegment& edge = glyph_segments[glyph_band_edges[e]];
    if (std::max(edge.ax, edge.bx) >= gx0 && std::min(edge.ax, edge.bx) <= gx1 &&
        std::max(edge.ay, edge.by) >= gy0 && std::min(edge.ay, edge.by) <= gy1) {
      return true;
    }
  }
  return false;
}

ReadoutOverTile ReadoutOf(double x0, double y0, double x1, double y1, const DialState& s) {
  const int32_t count = std::min(s.glyph_count, kMaxGlyphs);
  for (int32_t i = 0; i < count; ++i) {
    const GlyphInstance& g = s.glyphs[i];
    // Outside its padded box, and without an outline, a glyph covers nothing.
    if (x1 < g.box_min_x || x0 > g.box_max_x || y1 < g.box_min_y || y0 > g.box_max_y) continue;
    if (g.glyph == nullptr || g.glyph->contour_count == 0) continue;
    const std::ptrdiff_t index = g.glyph - glyph_records;
    if (index < 0 || index >= kGlyphCount) return {ReadoutOverTile::kVaries, nullptr};
    if (GlyphEdgeNear(g, index, x0, y0, x1, y1)) return {ReadoutOverTile::kVaries, nullptr};
    if (GlyphCoverage(x0, y0, g) == 0) continue;
    // Inside the outline throughout: the first such entry covers fully, and no later one can
    // cover more.
    const bool within_box = x0 >= g.box_min_x && x1 <= g.box_max_x && y0 >= g.box_min_y &&
                            y1 <= g.box_max_y;
    if (!within_box) return {ReadoutOverTile::kVaries, nullptr};
    return {ReadoutOverTile::kCovered, &g.color};
  }
  return {ReadoutOverTile::kNothing, nullptr};
}

}  // namespace

bool ProcessorRunsWideShading() {
#if defined(__x86_64__) || defined(__i386__)
  // FMA, AVX and the system's XSAVE in leaf 1; the system saving the XMM and YMM registers
  // (XCR0 bits 1 and 2), without which AVX code faults; AVX2 in leaf 7.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const unsigned leaf1 = bit_FMA | bit_AVX | bit_OSXSAVE;
  if ((c & leaf1) != leaf1) return false;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6) != 0x6) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_AVX2) != 0;
#else
  return false;
#endif
}

void PlanShading(DialState& s, int32_t width, int32_t height) {
  ShadingPlan& p = s.plan;
  p.ready = 0;
  p.blank_outside = 0;
  p.wide_shading = ProcessorRunsWideShading() ? 1 : 0;
  p.tile_width = p.tile_height = p.tile_columns = p.tile_rows = 0;
  p.settled_colors = 1;
  p.settled[0] = SettledColor{};
  const bool text = s.glyph_count > 0;
  if (width < 1 || height < 1 || !Finite({s.center_x, s.center_y, s.outer_limit})) return;
  if (text && !Finite({s.text_min_x, s.text_min_y, s.text_max_x, s.text_max_y})) return;

  // Pixels whose sample point may lie within outer_limit (as SampleDial decides it, with a pixel
  // to spare) or in the text box.
  const double reach_sq = s.outer_limit * s.outer_limit * (1 + 1e-12);
  p.reach_sq = reach_sq;
  const double reach = std::sqrt(reach_sq);
  double left = std::floor(s.center_x - reach - 0.5) - 1;
  double right = std::floor(s.center_x + reach - 0.5) + 2;
  double top = std::floor(s.center_y - reach - 0.5) - 1;
  double bottom = std::floor(s.center_y + reach - 0.5) + 2;
  p.text_left = p.text_top = p.text_right = p.text_bottom = 0;
  if (text) {
    p.text_left = FloorWithin(s.text_min_x - 0.5, -1, width + 1) - 1;
    p.text_right = FloorWithin(s.text_max_x - 0.5, -1, width + 1) + 2;
    p.text_top = FloorWithin(s.text_min_y - 0.5, -1, height + 1) - 1;
    p.text_bottom = FloorWithin(s.text_max_y - 0.5, -1, height + 1) + 2;
    left = std::min(left, double(p.text_left));
    right = std::max(right, double(p.text_right));
    top = std::min(top, double(p.text_top));
    bottom = std::max(bottom, double(p.text_bottom));
  }
  p.tile_left = FloorWithin(left, 0, width);
  p.tile_top = FloorWithin(top, 0, height);
  const int32_t columns_px = std::max(FloorWithin(right, 0, width) - p.tile_left, 0);
  const int32_t rows_px = std::max(FloorWithin(bottom, 0, height) - p.tile_top, 0);
  int shift = kSmallestTileShift;
  auto tiles = [&](int32_t pixels) { return (int64_t{pixels} + (1 << shift) - 1) >> shift; };
  while (tiles(columns_px) * tiles(rows_px) > kMaxPlannedTiles) {
    if (++shift > kLargestTileShift) return;
  }
  p.tile_shift = shift;

  const bool trail = s.trail_angle > 1e-6 && s.trail_start_opacity > 0 &&
                     (s.hub_radius < s.beat_pointer_reach || s.hub_radius < s.bar_pointer_reach);
  p.fade_ready = trail && PlanFade(s.trail_falloff, p) ? 1 : 0;
  p.constants = DialConstantsOf(s);
  p.glyph_masks_ready = PlanGlyphBands(s, p) ? 1 : 0;

  // The disc about the center that no element but the face reaches (a tile beyond it needs a
  // closer look), and its one color.
  const DialConstants& k = p.constants;
  double core_radius = s.face_radius - 0.5;
  for (const TickConstants* t : {&k.minor, &k.major}) {
    if (t->on != 0) core_radius = std::min(core_radius, t->r_in - 0.5);
  }
  for (const RingConstants* r : {&k.bar_ring, &k.beat_ring}) {
    if (r->on != 0) core_radius = std::min(core_radius, r->inner - 0.5);
  }
  if (k.beat.on != 0 || k.bar.on != 0) core_radius = std::min(core_radius, s.hub_radius - 0.5);
  TileCode core = 0;
  if (core_radius > 0) {
    RgbColor color;
    double alpha = 0;
    ShadeDialElements(0, 0, 0, s, k, 0, color, alpha);
    core = TileCode(kTileSettled | SettledIndex(color, alpha, p));
  } else {
    core_radius = -1;  // NaN too: no tile is taken for the core
  }

  const uint32_t columns = uint32_t(tiles(columns_px)), rows = uint32_t(tiles(rows_px));
  const int32_t size = 1 << shift;
  for (uint32_t row = 0; row < rows; ++row) {
    const int32_t y0 = p.tile_top + int32_t(row) * size;
    const int32_t y1 = std::min(y0 + size, p.tile_top + rows_px);  // pixel rows y0 .. y1 − 1
    for (uint32_t column = 0; column < columns; ++column) {
      const int32_t x0 = p.tile_left + int32_t(column) * size;
      const int32_t x1 = std::min(x0 + size, p.tile_left + columns_px);
      const double sx0 = x0 + 0.5, sy0 = y0 + 0.5, sx1 = x1 - 0.5, sy1 = y1 - 0.5;
      TileCode code = PlanTile(sx0, sy0, sx1, sy1, core_radius, core, s, p);
      if (text && x0 < p.text_right && x1 > p.text_left && y0 < p.text_bottom &&
          y1 > p.text_top) {
        const ReadoutOverTile readout = ReadoutOf(sx0, sy0, sx1, sy1, s);
        // A glyph at full strength leaves its own color whatever lies under it, on every pixel
        // that consults the readout: those within the text rectangle and the text box.
        const bool consulted = x0 >= p.text_left && x1 <= p.text_right && y0 >= p.text_top &&
                               y1 <= p.text_bottom && sx0 >= s.text_min_x &&
                               sx1 <= s.text_max_x && sy0 >= s.text_min_y &&
                               sy1 <= s.text_max_y;
        const int settled = readout.kind == ReadoutOverTile::kCovered && consulted
                                ? SettledIndex(*readout.color, 1, p)
                                : -1;
        if (settled >= 0) {
          code = TileCode(kTileSettled | settled);
        } else if (readout.kind != ReadoutOverTile::kNothing) {
          code |= kTileText;
        }
      }
      p.tiles[row * columns + column] = code;
    }
  }
  p.tile_width = uint32_t(columns_px);
  p.tile_height = uint32_t(rows_px);
  p.tile_columns = columns;
  p.tile_rows = rows;
  p.ready = 1;
  p.blank_outside = s.blend_mode == 1 ? 1 : 0;
}

}  // namespace metronova
