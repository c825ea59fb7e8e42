#include "effect/raster/shading_plan.h"

#include <algorithm>
#include <cmath>

#include "effect/raster/channels.h"
#include "effect/raster/shading.h"

namespace metronova {
namespace {

bool Finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// floor(v) held to [low, high], as an integer.
int32_t FloorWithin(double v, int32_t low, int32_t high) {
  return int32_t(std::clamp(std::floor(v), double(low), double(high)));
}

// The radius within which no dial element has an edge: each one is there either fully drawn or
// not at all, so the whole disc shows what its center shows. 0 or less when there is none.
double UniformCoreRadius(const DialState& s) {
  // The rim fade is exactly 1 up to half a pixel inside face_radius; the face is drawn up to
  // face_edge beyond that.
  double r = std::min(s.outer_limit, s.face_radius - 0.5);
  // Ticks reach no farther in than half a pixel inside their inner end.
  if (s.minor_tick_half_width > 0 && s.minor_tick_length > 0) {
    r = std::min(r, s.face_radius - s.minor_tick_length - 0.5);
  }
  if (s.major_tick_half_width > 0 && s.major_tick_length > 0) {
    r = std::min(r, s.face_radius - s.major_tick_length - 0.5);
  }
  // A ring either starts beyond the core or covers its middle fully.
  auto ring = [&](int32_t enabled, double pulse, double inner, double outer) {
    if (!(s.ring_width > 0) || enabled == 0 || !(pulse > 0)) return;
    if (inner >= 0.5) {
      r = std::min(r, inner - 0.5);
    } else if (inner <= -0.5) {
      r = std::min(r, outer - 0.5);
    } else {
      r = 0;
    }
  };
  ring(s.bar_ring_enabled, s.bar_pulse, s.bar_ring_inner, s.bar_ring_outer);
  ring(s.beat_ring_enabled, s.beat_pulse, s.beat_ring_inner, s.beat_ring_outer);
  // Pointers and trails begin at the hub.
  if (s.hub_radius < s.beat_pointer_reach || s.hub_radius < s.bar_pointer_reach) {
    r = std::min(r, s.hub_radius - 0.5);
  }
  return r;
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

}  // namespace

void PlanShading(DialState& s, int32_t width, int32_t height) {
  ShadingPlan& p = s.plan;
  p.ready = 0;
  p.rows = 0;
  p.planned_rows[kMaxPlannedRows] = PlannedRow{0, 0, 0, 0};
  const bool text = s.glyph_count > 0;
  if (width < 1 || height < 1 || !Finite({s.center_x, s.center_y, s.outer_limit})) return;
  if (text && !Finite({s.text_min_x, s.text_min_y, s.text_max_x, s.text_max_y})) return;

  // Pixels whose sample point may lie within outer_limit (as SampleDial decides it, with a pixel
  // to spare) or in the text box.
  const double reach_sq = s.outer_limit * s.outer_limit * (1 + 1e-12);
  p.reach_sq = reach_sq;
  const double reach = std::sqrt(reach_sq);
  double top = std::floor(s.center_y - reach - 0.5) - 1;
  double bottom = std::floor(s.center_y + reach - 0.5) + 2;
  p.text_left = p.text_top = p.text_right = p.text_bottom = 0;
  if (text) {
    p.text_left = FloorWithin(s.text_min_x - 0.5, -1, width + 1) - 1;
    p.text_right = FloorWithin(s.text_max_x - 0.5, -1, width + 1) + 2;
    p.text_top = FloorWithin(s.text_min_y - 0.5, -1, height + 1) - 1;
    p.text_bottom = FloorWithin(s.text_max_y - 0.5, -1, height + 1) + 2;
    top = std::min(top, double(p.text_top));
    bottom = std::max(bottom, double(p.text_bottom));
  }
  p.top = FloorWithin(top, 0, height);
  const int32_t rows = FloorWithin(bottom, 0, height) - p.top;
  if (rows > kMaxPlannedRows) return;

  // The uniform core, a little smaller than it could be so that rounding cannot matter.
  const double core_radius = UniformCoreRadius(s) * (1 - 1e-9);
  const bool core = Finite({core_radius}) && core_radius > 1;
  p.core_radius = core ? core_radius : 0;
  p.core_color = RgbColor{};
  p.core_alpha = 0;
  if (core) ShadeDial(0, 0, 0, s, p.core_color, p.core_alpha);
  const RgbaPixel core_alone = BlendDial(p.core_color, p.core_alpha, RgbaPixel{}, 1);
  Store(core_alone, p.core_pixel8);
  Store(core_alone, p.core_pixel16);
  Store(core_alone, p.core_pixel_float);

  for (int32_t i = 0; i < rows; ++i) {
    const int32_t y = p.top + i;
    const double dy = (y + 0.5) - s.center_y;
    PlannedRow& row = p.planned_rows[i];
    double begin = 0, end = 0;
    const double half = reach_sq - dy * dy;
    if (half >= 0) {
      const double w = std::sqrt(half);
      begin = std::floor(s.center_x - w - 0.5) - 1;
      end = std::floor(s.center_x + w - 0.5) + 2;
    }
    if (text && y >= p.text_top && y < p.text_bottom) {
      begin = end > begin ? std::min(begin, double(p.text_left)) : p.text_left;
      end = std::max(end, double(p.text_right));
    }
    row.begin = FloorWithin(begin, 0, width);
    row.width = uint32_t(std::max(FloorWithin(end, 0, width) - row.begin, 0));
    // Core pixels lie a whole pixel inside the core's edge along their row.
    row.core_begin = 0;
    row.core_width = 0;
    const double core_half = core_radius * core_radius - dy * dy;
    if (core && core_half >= 1) {
      const double w = std::sqrt(core_half);
      row.core_begin = FloorWithin(std::ceil(s.center_x - w - 0.5) + 1, 0, width);
      const int32_t core_end = FloorWithin(std::floor(s.center_x + w - 0.5), 0, width);
      row.core_width = uint32_t(std::max(core_end - row.core_begin, 0));
    }
  }

  const bool trail = s.trail_angle > 1e-6 && s.trail_start_opacity > 0 &&
                     (s.hub_radius < s.beat_pointer_reach || s.hub_radius < s.bar_pointer_reach);
  p.fade_ready = trail && PlanFade(s.trail_falloff, p) ? 1 : 0;
  p.constants = DialConstantsOf(s);
  p.glyph_masks_ready = PlanGlyphBands(s, p) ? 1 : 0;
  p.rows = std::max(rows, 0);
  p.ready = 1;
}

}  // namespace metronova
