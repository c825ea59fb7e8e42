/*
 * Turns the beat timing into placed glyphs for a readout of up to two lines. Both lines are
 * formatted and measured, stacked about the dial center and appended to the glyph list in the
 * shared DialState; the finished block is then centered on its ink and shrunk if it reaches past
 * the face. The order matters: placement needs the capped heights and widths, and the last two
 * steps work on the glyphs that placement added. Measuring and appending use the same effective
 * advance, so a measured width is the distance the pen travels.
 */
#include "effect/dial/readout_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "effect/dial/glyph_font.h"

namespace metronova {
namespace {

// One text height in glyph units: the digits' height, taken at single precision like the font.
constexpr double kTextHeightUnits = static_cast<double>(0.74f);

// These lengths are fractions of the dial radius: a radius of 200 at a text size of 60 gives a
// main height of 0.34 * 200 * 60 / 100 = 40.8 pixels.
constexpr double kMainHeightPerRadius = 0.34;  // at a text size of 100 %
constexpr double kSuffixGapPerRadius = 0.015;
constexpr double kLineGapPerRadius = 0.12;
constexpr double kMaxLineWidthPerRadius = 1.3;

// The empty box is inverted, so the first glyph replaces both ends through plain min and max, with
// no separate flag for "empty".
constexpr double kEmptyBoxMin = 1e9;
constexpr double kEmptyBoxMax = -1e9;

void ResetTextBox(DialState& state) {
  state.text_min_x = kEmptyBoxMin;
  state.text_min_y = kEmptyBoxMin;
  state.text_max_x = kEmptyBoxMax;
  state.text_max_y = kEmptyBoxMax;
}

// The glyph's bounds in pixels with a one-pixel margin, and the text box widened to hold them.
void SetGlyphBox(DialState& state, GlyphInstance& g) {
  const GlyphRecord& r = *g.glyph;
  // Glyph y points up and pixel y points down, so ymax gives the top edge and ymin the bottom
  // edge.
  g.box_min_x = g.origin_x + static_cast<double>(r.xmin) * g.scale - 1.0;
  g.box_min_y = g.baseline_y - static_cast<double>(r.ymax) * g.scale - 1.0;
  g.box_max_x = g.origin_x + static_cast<double>(r.xmax) * g.scale + 1.0;
  g.box_max_y = g.baseline_y - static_cast<double>(r.ymin) * g.scale + 1.0;
  state.text_min_x = std::min(state.text_min_x, g.box_min_x);
  state.text_min_y = std::min(state.text_min_y, g.box_min_y);
  state.text_max_x = std::max(state.text_max_x, g.box_max_x);
  state.text_max_y = std::max(state.text_max_y, g.box_max_y);
}

// Counts the characters before the decimal point, or all of them without one, so whole numbers
// align on their right end: "12.5" gives 2 and "125" gives 3.
int32_t IndexOfPoint(const char* text) {
  const char* point = std::strchr(text, '.');
  return static_cast<int32_t>(point ? point - text : std::strlen(text));
}

// Step 1: texts, heights and widths of one line, capped to the widest line the face allows.
void MeasureLine(ReadoutLine& line, int32_t mode, double size, double radius,
                 const BeatTiming& timing, bool one_based) {
  FormatReadoutLine(static_cast<ReadoutMode>(mode), timing.beat_position, timing.beats_per_bar,
                    timing.bpm_now, timing.elapsed_seconds, timing.frame_rate, one_based, line);
  line.present = line.main_text[0] != '\0';
  if (!line.present) return;
  // Without a template the text serves as its own, so the two point offsets in PlaceLine cancel
  // out.
  if (line.width_template[0] == '\0') {
    std::snprintf(line.width_template, sizeof line.width_template, "%s", line.main_text);
  }
  line.main_height = kMainHeightPerRadius * radius * size / 100.0;
  line.suffix_height = line.main_height * line.suffix_scale;
  // The width comes from the template, not the current text, so the line does not shift while its
  // digits change under the same template.
  line.main_width = MeasureTextWidth(line.width_template, kWidthTemplateCapacity, line.main_height);
  double suffix_width = 0;
  if (line.suffix_text[0] != '\0') {
    suffix_width = MeasureTextWidth(line.suffix_text, kSuffixTextCapacity, line.suffix_height) +
                   kSuffixGapPerRadius * radius;
  }
  line.line_width = line.main_width + suffix_width;
  // A radius of 100 caps the line at 130 pixels; a line measuring 260 gets k = 0.5 and its text
  // heights are halved.
  const double max_width = kMaxLineWidthPerRadius * radius;
  if (line.line_width > max_width && line.line_width > 1e-9) {
    // The gap stays as it is; only the text shrinks.
    const double k = max_width / line.line_width;
    line.line_width = max_width;
    line.main_width *= k;
    line.main_height *= k;
    line.suffix_height *= k;
  }
}

// Step 3 for one line: the main text aligned on the template's decimal point, then the suffix.
void PlaceLine(DialState& state, const ReadoutLine& line, double baseline, const RgbColor& color) {
  const double line_left = state.center_x - line.line_width / 2.0;
  // The shift makes both decimal points coincide: if the template is 30 pixels wide before its
  // point and the text 20, the text starts 10 pixels right of line_left.
  const double main_x =
      line_left +
      MeasureTextWidth(line.width_template, IndexOfPoint(line.width_template), line.main_height) -
      MeasureTextWidth(line.main_text, IndexOfPoint(line.main_text), line.main_height);
  AppendGlyphs(state, line.main_text, main_x, baseline, line.main_height, color);
  if (line.suffix_text[0] != '\0') {
    const double suffix_x = line_left + line.main_width + kSuffixGapPerRadius * state.radius;
    AppendGlyphs(state, line.suffix_text, suffix_x, baseline, line.suffix_height, color);
  }
}

// Step 4: moves the block so that its ink is centered on the target height.
void CenterOnInk(DialState& state, double vertical_offset) {
  // Pixel y grows downward, so a positive offset is subtracted: with a radius of 200, an offset of
  // -10 puts the target 20 pixels below the center.
  const double target = state.center_y - vertical_offset / 100.0 * state.radius;
  double ink_top = 0;
  double ink_bottom = 0;
  for (int32_t i = 0; i < state.glyph_count; ++i) {
    const GlyphInstance& g = state.glyphs[i];
    const double top = g.baseline_y - static_cast<double>(g.glyph->ymax) * g.scale;
    const double bottom = g.baseline_y - static_cast<double>(g.glyph->ymin) * g.scale;
    ink_top = i == 0 ? top : std::min(ink_top, top);
    ink_bottom = i == 0 ? bottom : std::max(ink_bottom, bottom);
  }
  // Ink from 80 to 140 with a target of 100 gives dy = 100 - 110 = -10, which moves the block up.
  const double dy = target - (ink_top + ink_bottom) / 2.0;
  if (std::fabs(dy) < 1e-9) return;
  for (int32_t i = 0; i < state.glyph_count; ++i) {
    GlyphInstance& g = state.glyphs[i];
    g.baseline_y += dy;
    g.box_min_y += dy;
    g.box_max_y += dy;
  }
  state.text_min_y += dy;
  state.text_max_y += dy;
}

// Step 5: shrinks the block about the dial center until its farthest glyph corner lies within
// the face.
void FitInsideFace(DialState& state) {
  // Half a pixel stays free at the rim; a radius that leaves no room skips the fit.
  const double limit = state.radius - 0.5;
  if (!(limit > 0)) return;
  double reach = 0;
  for (int32_t i = 0; i < state.glyph_count; ++i) {
    const GlyphInstance& g = state.glyphs[i];
    const GlyphRecord& r = *g.glyph;
    const double xs[2] = {g.origin_x + static_cast<double>(r.xmin) * g.scale,
                          g.origin_x + static_cast<double>(r.xmax) * g.scale};
    const double ys[2] = {g.baseline_y - static_cast<double>(r.ymax) * g.scale,
                          g.baseline_y - static_cast<double>(r.ymin) * g.scale};
    // The point of a rectangle farthest from the center is one of its corners, so four distances
    // per glyph are enough.
    for (double x : xs) {
      for (double y : ys) {
        const double dx = x - state.center_x;
        const double dy = y - state.center_y;
        reach = std::max(reach, std::sqrt(dx * dx + dy * dy));
      }
    }
  }
  if (reach <= limit) return;
  // With a limit of 100 and a reach of 125, k is 0.8, and an origin 50 pixels left of the center
  // ends up 40 pixels left of it.
  const double k = limit / reach;
  // SetGlyphBox only widens the text box, so without this reset the box would keep its extent from
  // before the shrink.
  ResetTextBox(state);
  for (int32_t i = 0; i < state.glyph_count; ++i) {
    GlyphInstance& g = state.glyphs[i];
    g.scale *= k;
    g.origin_x = state.center_x + (g.origin_x - state.center_x) * k;
    g.baseline_y = state.center_y + (g.baseline_y - state.center_y) * k;
    // Recomputing the box, rather than scaling it, keeps its margin at one full pixel.
    SetGlyphBox(state, g);
  }
}

}  // namespace

double MeasureTextWidth(const char* text, int32_t count, double height) {
  // Written as !(height > 0), the test also turns away NaN, which height <= 0 would let through.
  if (text == nullptr || count <= 0 || !(height > 0)) return 0;
  double units = 0;
  for (int32_t i = 0; i < count && text[i] != '\0'; ++i) {
    // The cast keeps codes above 127 from turning negative where char is signed.
    const int c = static_cast<unsigned char>(text[i]);
    const GlyphRecord* glyph = FindGlyph(c);
    if (glyph != nullptr) units += EffectiveAdvance(c, *glyph);
  }
  return height / kTextHeightUnits * units;
}

void AppendGlyphs(DialState& state, const char* text, double pen_x, double baseline_y,
                  double height, const RgbColor& color) {
  if (text == nullptr || text[0] == '\0' || !(height > 0)) return;
  const double scale = height / kTextHeightUnits;
  double pen = pen_x;
  for (const char* p = text; *p != '\0'; ++p) {
    const int c = static_cast<unsigned char>(*p);
    const GlyphRecord* glyph = FindGlyph(c);
    if (glyph == nullptr) continue;
    const double advance = static_cast<double>(glyph->advance);
    // With an advance of 0.6, an effective advance of 0.3 and a scale of 100, the origin lies 15
    // pixels left of the pen, which then moves on by 30.
    const double effective = EffectiveAdvance(c, *glyph);
    if (glyph->point_count > 0 && state.glyph_count >= 0 && state.glyph_count < kMaxGlyphs) {
      GlyphInstance& g = state.glyphs[state.glyph_count];
      g.glyph = glyph;
      // Half-advance characters keep their ink centered in the narrower cell.
      g.origin_x = pen - (advance - effective) * 0.5 * scale;
      g.baseline_y = baseline_y;
      g.scale = scale;
      g.color = color;
      SetGlyphBox(state, g);
      ++state.glyph_count;
    }
    pen += effective * scale;
  }
}

void LayoutReadout(DialState& state, const ReadoutSettings& settings, const BeatTiming& timing,
                   ReadoutLine (&lines)[2]) {
  // Slots past glyph_count stay zero, whatever an earlier layout left there.
  for (GlyphInstance& g : state.glyphs) g = GlyphInstance{};
  state.glyph_count = 0;
  ResetTextBox(state);

  ReadoutLine& upper = lines[0];
  ReadoutLine& lower = lines[1];
  upper = ReadoutLine{};
  lower = ReadoutLine{};
  const double radius = state.radius;
  MeasureLine(upper, settings.upper_mode, settings.upper_size, radius, timing, settings.one_based);
  MeasureLine(lower, settings.lower_mode, settings.lower_size, radius, timing, settings.one_based);

  // Step 2: stack the present lines about the center; the ink centering fixes the height later.
  const double line_gap = kLineGapPerRadius * radius;
  // With a radius of 200 and heights of 68 and 40.8, the gap is 24 and the total 132.8. The block
  // starts 66.4 above the center, and the baselines fall 1.6 and 66.4 below it.
  double total = upper.main_height + lower.main_height;
  if (upper.present && lower.present) total += line_gap;
  const double top = state.center_y - total / 2.0;
  const double upper_baseline = top + upper.main_height;
  const double lower_baseline = (upper.present ? upper_baseline + line_gap : top) + lower.main_height;

  if (upper.present) PlaceLine(state, upper, upper_baseline, state.upper_text_color);
  if (lower.present) PlaceLine(state, lower, lower_baseline, state.lower_text_color);
  // With no glyphs there is no ink to center, and moving on would shift the empty text box.
  if (state.glyph_count <= 0) return;

  // Centering comes first because the vertical offset can push glyphs past the rim, and the fit
  // has to measure them where they end up.
  CenterOnInk(state, settings.vertical_offset);
  FitInsideFace(state);
}

void LayoutReadout(DialState& state, const ReadoutSettings& settings, const BeatTiming& timing) {
  ReadoutLine lines[2];
  LayoutReadout(state, settings, timing, lines);
}

}  // namespace metronova
