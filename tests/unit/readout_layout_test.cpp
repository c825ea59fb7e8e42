/*
 * Checks where the readout's two lines of text land on the dial. The fixture prepares a dial,
 * settings and timing; Layout runs LayoutReadout, which writes glyphs and their common text box
 * into the dial state and the measurements of each line into lines_. Helpers then recompute ink
 * extents, reach and text from the glyphs alone, so that the tests can hold them against worked
 * numbers. Tests that call AppendGlyphs directly must first set the glyph count and an empty text
 * box themselves, since it adds to what is there.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "effect/dial/glyph_font.h"
#include "effect/dial/readout_layout.h"

namespace metronova {
namespace {

// The float is widened on purpose. 0.74f is about 1e-8 away from 0.74, which would move a scale of
// 34 / 0.74, about 46, by some 6e-7, far beyond the 1e-9 most checks here allow.
constexpr double kUnits = static_cast<double>(0.74f);  // one text height in glyph units
constexpr double kPrinted = 5e-4;                        // values quoted to three decimals
constexpr double kAdvance = 0.6f;                        // every glyph, widened from the table
constexpr double kHalfAdvance = 0.3f;                    // '.' and ':'

// The two colors differ in red, so the tests compare that channel alone to tell which line a glyph
// belongs to.
const RgbColor kUpperColor{1.0, 1.0, 1.0};
const RgbColor kLowerColor{0.6, 0.6, 0.6};

// A zero-filled dial of radius 100 about (500, 300), as the defaults give at full resolution,
// at beat 5.3 of a 4-beat bar.
class ReadoutLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // make_unique value-initializes the state, so unused glyph slots start out null.
    // ExpectConsistentBoxes relies on that in the tests that append glyphs without a layout.
    state_ = std::make_unique<DialState>();
    state().center_x = 500;
    state().center_y = 300;
    state().radius = 100;
    state().upper_text_color = kUpperColor;
    state().lower_text_color = kLowerColor;
    timing_.beat_position = 5.3;
    timing_.beats_per_bar = 4;
    timing_.bpm_now = 120;
    timing_.frame_rate = 30;
  }

  DialState& state() { return *state_; }
  // Each call overwrites the glyphs and lines_, so a test that compares two layouts has to copy
  // what it needs from the first.
  void Layout() { LayoutReadout(state(), settings_, timing_, lines_); }

  // Glyph bounds grow upward from the baseline while pixels grow downward, hence the subtraction:
  // ymax gives the smaller y.
  double InkTop(const GlyphInstance& g) const { return g.baseline_y - g.glyph->ymax * g.scale; }
  double InkBottom(const GlyphInstance& g) const { return g.baseline_y - g.glyph->ymin * g.scale; }

  double InkCenterY() {
    // Needs at least one glyph. With none, the two extremes cancel and the result is a meaningless
    // 0.
    double top = 1e300, bottom = -1e300;
    for (int i = 0; i < state().glyph_count; ++i) {
      top = std::min(top, InkTop(state().glyphs[i]));
      bottom = std::max(bottom, InkBottom(state().glyphs[i]));
    }
    return (top + bottom) / 2;
  }

  // Every valid glyph's box is its bounds padded by one pixel, and the text box is their union.
  void ExpectConsistentBoxes() {
    // These starting values are also what the layout leaves in the text box when there is no text,
    // so the comparison holds for zero glyphs too.
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    for (int i = 0; i < state().glyph_count; ++i) {
      const GlyphInstance& g = state().glyphs[i];
      EXPECT_NEAR(g.box_min_x, g.origin_x + g.glyph->xmin * g.scale - 1, 1e-9) << i;
      EXPECT_NEAR(g.box_max_x, g.origin_x + g.glyph->xmax * g.scale + 1, 1e-9) << i;
      EXPECT_NEAR(g.box_min_y, InkTop(g) - 1, 1e-9) << i;
      EXPECT_NEAR(g.box_max_y, InkBottom(g) + 1, 1e-9) << i;
      min_x = std::min(min_x, g.box_min_x);
      min_y = std::min(min_y, g.box_min_y);
      max_x = std::max(max_x, g.box_max_x);
      max_y = std::max(max_y, g.box_max_y);
    }
    EXPECT_NEAR(state().text_min_x, min_x, 1e-9);
    EXPECT_NEAR(state().text_min_y, min_y, 1e-9);
    EXPECT_NEAR(state().text_max_x, max_x, 1e-9);
    EXPECT_NEAR(state().text_max_y, max_y, 1e-9);
    for (int i = state().glyph_count; i < kMaxGlyphs; ++i) {
      EXPECT_EQ(state().glyphs[i].glyph, nullptr) << i;
    }
  }

  // Distance from the dial's center to the farthest corner of any glyph's ink. It uses the bare
  // bounds, because the boxes carry a pixel of padding that would overstate it.
  double Reach() {
    double reach = 0;
    for (int i = 0; i < state().glyph_count; ++i) {
      const GlyphInstance& g = state().glyphs[i];
      for (double x : {g.origin_x + g.glyph->xmin * g.scale, g.origin_x + g.glyph->xmax * g.scale}) {
        for (double y : {InkTop(g), InkBottom(g)}) {
          reach = std::max(reach, std::hypot(x - state().center_x, y - state().center_y));
        }
      }
    }
    return reach;
  }

  // The characters of the valid glyphs, in order.
  std::string Text() {
    // Works backwards by comparing glyph pointers with those FindGlyph returns. A glyph for a
    // character not listed here would be dropped from the result without notice.
    std::string s;
    for (int i = 0; i < state().glyph_count; ++i) {
      for (char c : std::string("0123456789.:/+-")) {
        if (FindGlyph(c) == state().glyphs[i].glyph) s += c;
      }
    }
    return s;
  }

  std::unique_ptr<DialState> state_;
  ReadoutSettings settings_;
  BeatTiming timing_;
  // Index 0 is the upper line and 1 the lower. LayoutReadout can also be called without this
  // argument, as the fit test does.
  ReadoutLine lines_[2];
};

TEST_F(ReadoutLayoutTest, DefaultsWorkedExample) {
  Layout();
  const ReadoutLine& upper = lines_[0];
  const ReadoutLine& lower = lines_[1];
  EXPECT_STREQ(upper.main_text, "2.30");
  EXPECT_STREQ(upper.width_template, "0.00");
  EXPECT_TRUE(upper.present);
  EXPECT_NEAR(upper.main_height, 34, 1e-9);
  EXPECT_NEAR(upper.suffix_height, 14.96, 1e-9);
  EXPECT_NEAR(upper.main_width, 96.486, kPrinted);
  // The main text's 2.1 advance units at 34 / 0.74 make 96.486, the suffix's 1.2 units at 14.96 /
  // 0.74 make 24.259, and the gap between them adds 1.5.
  EXPECT_NEAR(upper.line_width, 122.246, kPrinted);
  EXPECT_STREQ(lower.main_text, "2:2");
  EXPECT_STREQ(lower.width_template, "2:2");  // an empty template stands for the text itself
  EXPECT_TRUE(lower.present);
  EXPECT_NEAR(lower.main_height, 20.4, 1e-9);
  EXPECT_NEAR(lower.suffix_height, 15.3, 1e-9);
  EXPECT_NEAR(lower.main_width, 41.351, kPrinted);
  EXPECT_NEAR(lower.line_width, 92.473, kPrinted);

  // Four glyphs for "2.30", two for "/4", three for "2:2" and four for "+2/4", so the parts begin
  // at 0, 4, 6 and 9. The assertion is fatal because the indexing below depends on it.
  ASSERT_EQ(state().glyph_count, 13);
  EXPECT_EQ(Text(), "2.30/42:2+2/4");
  for (int i = 0; i < 13; ++i) {
    const GlyphInstance& g = state().glyphs[i];
    const bool in_upper = i < 6;
    EXPECT_NEAR(g.baseline_y, in_upper ? 309.663 : 342.063, kPrinted) << i;
    EXPECT_EQ(g.color.red, in_upper ? kUpperColor.red : kLowerColor.red) << i;
  }
  // Main texts at their own height, suffixes at theirs.
  EXPECT_NEAR(state().glyphs[0].scale, 34 / kUnits, 1e-9);
  EXPECT_NEAR(state().glyphs[4].scale, 14.96 / kUnits, 1e-9);
  EXPECT_NEAR(state().glyphs[6].scale, 20.4 / kUnits, 1e-9);
  EXPECT_NEAR(state().glyphs[9].scale, 15.3 / kUnits, 1e-9);
  // Upper line starts at its left edge; the point sits a quarter advance left of its pen, so its
  // ink is centered in the half-width cell.
  const double upper_left = 500 - upper.line_width / 2;
  const double s = 34 / kUnits;
  EXPECT_NEAR(state().glyphs[0].origin_x, upper_left, 1e-9);
  EXPECT_NEAR(state().glyphs[1].origin_x, upper_left + (kAdvance - kHalfAdvance / 2) * s, 1e-9);
  EXPECT_NEAR(state().glyphs[2].origin_x, upper_left + (kAdvance + kHalfAdvance) * s, 1e-9);
  // The suffix starts a gap of 1.5 after the main width.
  EXPECT_NEAR(state().glyphs[4].origin_x, upper_left + upper.main_width + 1.5, 1e-9);
  EXPECT_NEAR(state().glyphs[9].origin_x, 500 - lower.line_width / 2 + lower.main_width + 1.5,
              1e-9);

  // Both lines are centered as one block by their ink, not by their baselines, here 10 pixels
  // below the dial's center.
  EXPECT_NEAR(InkCenterY(), 310, 1e-9);
  // Well inside the 99.5 at which the fit starts to shrink the text, so every number above is an
  // unshrunk one.
  EXPECT_NEAR(Reach(), 63.11, 5e-3);
  EXPECT_NEAR(state().text_min_x, 440.772, kPrinted);
  EXPECT_NEAR(state().text_min_y, 274.663, kPrinted);
  EXPECT_NEAR(state().text_max_x, 560.263, kPrinted);
  EXPECT_NEAR(state().text_max_y, 345.337, kPrinted);
  ExpectConsistentBoxes();
}

TEST_F(ReadoutLayoutTest, WideLineIsCappedButItsSuffixGapIsNot) {
  settings_.upper_size = 1000;
  settings_.lower_mode = READOUT_OFF;
  Layout();
  const ReadoutLine& upper = lines_[0];
  const double main_units = 3 * kAdvance + kHalfAdvance;  // 0.00
  const double suffix_units = 2 * kAdvance;               // /4
  // About 964.9 for the main text, 242.6 for the suffix and 1.5 for the gap, 1209 in all. Bringing
  // that to 130 gives a k of about 0.1075.
  const double uncapped =
      340 / kUnits * main_units + 340 * 0.44 / kUnits * suffix_units + 1.5;
  const double k = 130 / uncapped;
  EXPECT_NEAR(k, 0.1075, 5e-4);
  EXPECT_NEAR(upper.line_width, 130, 1e-9);
  EXPECT_NEAR(upper.main_height, 340 * k, 1e-9);
  EXPECT_NEAR(upper.suffix_height, 340 * 0.44 * k, 1e-9);
  EXPECT_NEAR(upper.main_width, 340 / kUnits * main_units * k, 1e-9);

  ASSERT_EQ(state().glyph_count, 6);
  const GlyphInstance& first = state().glyphs[0];
  const GlyphInstance& last = state().glyphs[5];
  // The line is still centered by its capped width of 130. The gap is counted in that width scaled
  // by k but drawn at its full 1.5, so only the right end moves out, by about 1.34.
  EXPECT_NEAR(first.origin_x, 500 - 65, 1e-9);
  // The drawn line ends (1 - k) x 1.5 beyond the cap.
  EXPECT_NEAR(last.origin_x + kAdvance * last.scale, 500 - 65 + 130 + (1 - k) * 1.5, 1e-9);
  ExpectConsistentBoxes();
}

TEST_F(ReadoutLayoutTest, SingleLineIsCenteredOnTheTarget) {
  struct Case {
    int32_t upper_mode, lower_mode;
    const char* text;
  } cases[] = {
      {READOUT_OFF, READOUT_BAR_BEAT_TICK, "2:2+2/4"},
      {READOUT_BAR_BEAT_TICK, READOUT_OFF, "2:2+2/4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upper_mode);
    settings_.upper_mode = c.upper_mode;
    settings_.lower_mode = c.lower_mode;
    // Equal sizes make the two cases differ only in which line is shown, and so in its color. The
    // second case also lays out over the glyphs of the first.
    settings_.upper_size = settings_.lower_size = 60;
    settings_.vertical_offset = 25;
    Layout();
    EXPECT_EQ(Text(), c.text);
    // A positive offset moves the text up, which is toward smaller y.
    EXPECT_NEAR(InkCenterY(), 300 - 25, 1e-9);
    const ReadoutLine& shown = c.upper_mode == READOUT_OFF ? lines_[1] : lines_[0];
    const ReadoutLine& off = c.upper_mode == READOUT_OFF ? lines_[0] : lines_[1];
    EXPECT_FALSE(off.present);
    EXPECT_EQ(off.main_height, 0);
    EXPECT_EQ(off.line_width, 0);
    EXPECT_NEAR(state().glyphs[0].origin_x, 500 - shown.line_width / 2, 1e-9);
    const RgbColor expected = c.upper_mode == READOUT_OFF ? kLowerColor : kUpperColor;
    EXPECT_EQ(state().glyphs[0].color.red, expected.red);
    ExpectConsistentBoxes();
  }
}

TEST_F(ReadoutLayoutTest, BothOffLeavesAnEmptyTextBox) {
  // Leftovers of an earlier frame's layout are cleared.
  settings_.upper_mode = READOUT_BAR_POINTER;
  Layout();
  // Makes sure there is something to clear; otherwise the checks after the second layout would
  // prove little.
  ASSERT_GT(state().glyph_count, 0);
  settings_.upper_mode = READOUT_OFF;
  settings_.lower_mode = READOUT_OFF;
  Layout();
  EXPECT_EQ(state().glyph_count, 0);
  // An empty box is inverted, its minimum above its maximum, so no point lies inside it and the
  // first glyph added replaces all four limits.
  EXPECT_EQ(state().text_min_x, 1e9);
  EXPECT_EQ(state().text_min_y, 1e9);
  EXPECT_EQ(state().text_max_x, -1e9);
  EXPECT_EQ(state().text_max_y, -1e9);
  EXPECT_FALSE(lines_[0].present);
  EXPECT_FALSE(lines_[1].present);
  ExpectConsistentBoxes();
}

TEST_F(ReadoutLayoutTest, AppendStopsAtTheGlyphLimit) {
  state().glyph_count = 0;
  state().text_min_x = state().text_min_y = 1e9;
  state().text_max_x = state().text_max_y = -1e9;
  // 70 digits, then five more: only two of them fit.
  std::string digits(70, '8');
  AppendGlyphs(state(), digits.c_str(), 0, 100, 7.4, kUpperColor);
  ASSERT_EQ(state().glyph_count, 70);
  // These start at x 1000, far to the right of the 70 eights, which end near 420. The right edge
  // of the text box therefore comes from the last glyph that fitted, and would be larger if a
  // dropped digit had widened it.
  AppendGlyphs(state(), "12345", 1000, 100, 7.4, kLowerColor);
  ASSERT_EQ(state().glyph_count, kMaxGlyphs);
  EXPECT_EQ(state().glyphs[70].glyph, FindGlyph('1'));
  EXPECT_EQ(state().glyphs[71].glyph, FindGlyph('2'));
  const double s = 7.4 / kUnits;
  EXPECT_NEAR(state().glyphs[71].origin_x, 1000 + kAdvance * s, 1e-9);
  // The text box covers the appended glyphs only.
  EXPECT_NEAR(state().text_max_x, 1000 + (kAdvance + FindGlyph('2')->xmax) * s + 1, 1e-9);
  ExpectConsistentBoxes();
}

TEST_F(ReadoutLayoutTest, AppendSkipsUnmappedAndInklessCharacters) {
  state().glyph_count = 0;
  state().text_min_x = state().text_min_y = 1e9;
  state().text_max_x = state().text_max_y = -1e9;
  // 'A' neither draws nor advances, the space advances a full cell without a slot, the point
  // advances half a cell and is drawn a quarter advance to the left of its pen.
  AppendGlyphs(state(), "1A .2", 0, 50, 7.4, kUpperColor);
  // The scale is about 10, so the pen stands at 0 for the '1', 6 for the space, 12 for the point
  // and 15 for the '2'. The point itself is drawn at 10.5.
  const double s = 7.4 / kUnits;
  ASSERT_EQ(state().glyph_count, 3);
  EXPECT_EQ(state().glyphs[1].glyph, FindGlyph('.'));
  EXPECT_NEAR(state().glyphs[0].origin_x, 0, 1e-9);
  EXPECT_NEAR(state().glyphs[1].origin_x, (2 * kAdvance - kHalfAdvance / 2) * s, 1e-9);
  EXPECT_NEAR(state().glyphs[2].origin_x, (2 * kAdvance + kHalfAdvance) * s, 1e-9);
  EXPECT_NEAR(state().glyphs[2].scale, s, 1e-12);
  EXPECT_EQ(state().glyphs[2].baseline_y, 50);
  ExpectConsistentBoxes();
  // Empty text, a null pointer and a height of zero each append nothing and leave the earlier
  // glyphs in place.
  AppendGlyphs(state(), "", 0, 50, 7.4, kUpperColor);
  AppendGlyphs(state(), nullptr, 0, 50, 7.4, kUpperColor);
  AppendGlyphs(state(), "12", 0, 50, 0, kUpperColor);
  EXPECT_EQ(state().glyph_count, 3);
}

TEST(ReadoutMeasure, SumsEffectiveAdvances) {
  struct Case {
    const char* text;
    int32_t count;
    double height;
    // Expected width in glyph units, before scaling by the height. It is 0 in the rows with a
    // count or height of zero or less, as those must measure nothing.
    double units;
  } cases[] = {
      {"10.25", 5, 7.4, 4 * kAdvance + kHalfAdvance},
      {"10.25", 2, 7.4, 2 * kAdvance},
      {"10.25", 99, 7.4, 4 * kAdvance + kHalfAdvance},  // stops at the end of the text
      {"1:A 2", 5, 7.4, 3 * kAdvance + kHalfAdvance},   // 'A' has no glyph; the space does
      {"10.25", 0, 7.4, 0},
      {"10.25", -3, 7.4, 0},
      {"10.25", 5, 0, 0},
      {"10.25", 5, -1, 0},
      {nullptr, 5, 7.4, 0},
  };
  for (const Case& c : cases) {
    // For example, two characters of "10.25" are 1.2 units, or 12 pixels at height 7.4. The label
    // replaces a null text because streaming a null character pointer is undefined.
    EXPECT_NEAR(MeasureTextWidth(c.text, c.count, c.height), c.height / kUnits * c.units, 1e-9)
        << (c.text ? c.text : "null") << " " << c.count << " " << c.height;
  }
}

TEST_F(ReadoutLayoutTest, FitShrinksAboutTheCenter) {
  // Offset +100 puts the ink's center at the top of the face; the fit pulls it back inside.
  settings_.vertical_offset = 100;
  Layout();
  const int count = state().glyph_count;
  ASSERT_EQ(count, 13);
  // The fit stops the farthest ink corner half a pixel inside the radius of 100. Without it that
  // corner would lie about 146 pixels from the center.
  EXPECT_NEAR(Reach(), 99.5, 1e-9);
  ExpectConsistentBoxes();

  // A dial of radius 0.5 skips the fit, and is otherwise the same figure 200 times smaller, so
  // it gives the unshrunk positions.
  auto small = std::make_unique<DialState>();
  small->center_x = 500;
  small->center_y = 300;
  small->radius = 0.5;
  LayoutReadout(*small, settings_, timing_);
  ASSERT_EQ(small->glyph_count, count);
  EXPECT_NEAR(small->glyphs[0].scale, 34 * 0.005 / kUnits, 1e-12);

  // The factor is taken from the first glyph alone; the loop then requires every glyph to share
  // it, both in its scale and in its distance from (500, 300). Shrinking about the text's own
  // center would fail there.
  const double k = state().glyphs[0].scale / (200 * small->glyphs[0].scale);
  EXPECT_LT(k, 1);
  for (int i = 0; i < count; ++i) {
    const GlyphInstance& big = state().glyphs[i];
    const GlyphInstance& ref = small->glyphs[i];
    EXPECT_NEAR(big.scale, k * 200 * ref.scale, 1e-9) << i;
    EXPECT_NEAR(big.origin_x - 500, k * 200 * (ref.origin_x - 500), 1e-9) << i;
    EXPECT_NEAR(big.baseline_y - 300, k * 200 * (ref.baseline_y - 300), 1e-9) << i;
  }
}

TEST_F(ReadoutLayoutTest, TemplateAlignsTheDecimalPoint) {
  settings_.lower_mode = READOUT_OFF;
  timing_.beats_per_bar = 12;
  timing_.beat_position = 21.25;  // 10.25
  Layout();
  ASSERT_EQ(Text(), "10.25/12");
  // Copied rather than referenced, because the second layout overwrites these slots.
  const GlyphInstance ten = state().glyphs[0];
  const GlyphInstance ten_point = state().glyphs[2];
  timing_.beat_position = 2.25;  // 3.25
  Layout();
  ASSERT_EQ(Text(), "3.25/12");
  EXPECT_STREQ(lines_[0].width_template, "00.00");
  // Both texts occupy the width of "00.00" and are set flush right in it. The '3' therefore stands
  // where the '0' of "10.25" stood, one advance in, and the point does not move as the beat goes
  // from one digit to two.
  EXPECT_NEAR(state().glyphs[0].origin_x, ten.origin_x + kAdvance * ten.scale, 1e-9);
  EXPECT_NEAR(state().glyphs[1].origin_x, ten_point.origin_x, 1e-9);
}

}  // namespace
}  // namespace metronova
