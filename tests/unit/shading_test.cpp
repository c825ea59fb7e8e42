// Dial shading: the three small operations and the pixel-level behaviour of ShadeDialPixel on a
// hand-built dial with the default parameter values at full resolution.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "effect/dial/glyph_font.h"
#include "effect/raster/shading.h"

namespace metronova {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTol = 1e-9;

const RgbColor kWhite{1, 1, 1};
const RgbColor kBeatColor{0, 229 / 255.0, 1};
const RgbColor kBarColor{0, 170 / 255.0, 1};

// The dial the default parameters give at Size 200, downsample 1/1: radius 100, face black at
// 80 %, both pointers at 12 o'clock, no pulse, no readout.
DialState DefaultDial() {
  DialState s{};
  s.center_x = 100;
  s.center_y = 100;
  s.radius = 100;
  s.outer_limit = 101;
  s.base_opacity = 0.8;
  s.face_radius = 99.5;
  s.face_edge = 100;
  s.ring_width = 3;
  s.beat_ring_inner = 92;
  s.beat_ring_outer = 95;
  s.bar_ring_inner = 82;
  s.bar_ring_outer = 85;
  s.major_tick_length = 15;
  s.major_tick_half_width = 1.5;
  s.minor_tick_length = 5;
  s.minor_tick_half_width = 1;
  s.beat_ring_enabled = 1;
  s.bar_ring_enabled = 1;
  s.major_tick_count = 4;
  s.minor_tick_count = 8;
  s.hub_radius = 70;
  s.beat_pointer_length = 95;
  s.beat_pointer_base_half_width = 4.5;
  s.beat_pointer_tip_half_width = 0.6;
  s.bar_pointer_length = 85;
  s.bar_pointer_base_half_width = 4;
  s.bar_pointer_tip_half_width = 1;
  s.beat_pointer_reach = 95;
  s.bar_pointer_reach = 85;
  s.trail_angle = kPi;
  s.trail_start_opacity = 0.6;
  s.trail_falloff = 1.5;
  s.base_color = {0, 0, 0};
  s.beat_pointer_color = kBeatColor;
  s.bar_pointer_color = kBarColor;
  s.upper_text_color = kWhite;
  s.lower_text_color = {154 / 255.0, 154 / 255.0, 154 / 255.0};
  s.tick_color = kWhite;
  s.blend_mode = 1;
  s.text_min_x = 1e9;
  s.text_min_y = 1e9;
  s.text_max_x = -1e9;
  s.text_max_y = -1e9;
  return s;
}

// Shades pixel (100, 100), whose sample point is (100.5, 100.5), after moving the dial's center
// so that the sample lies at the given distance and angle (clockwise from 12 o'clock) about it.
RgbaPixel ShadeAt(DialState& s, double dist, double angle, const RgbaPixel& input = {}) {
  s.center_x = 100.5 - dist * std::sin(angle);
  s.center_y = 100.5 + dist * std::cos(angle);
  return ShadeDialPixel(100, 100, input, s);
}

void ExpectPixel(const RgbaPixel& actual, const RgbaPixel& expected) {
  EXPECT_NEAR(actual.red, expected.red, kTol);
  EXPECT_NEAR(actual.green, expected.green, kTol);
  EXPECT_NEAR(actual.blue, expected.blue, kTol);
  EXPECT_NEAR(actual.alpha, expected.alpha, kTol);
}

RgbaPixel WithAlpha(const RgbColor& c, double alpha) { return {c.red, c.green, c.blue, alpha}; }

// ---- the small operations ----

TEST(EdgeCoverage, IsAOnePixelRampCenteredOnTheBoundary) {
  const struct {
    double d, coverage;
  } cases[] = {{-3, 1}, {-0.5, 1}, {-0.25, 0.75}, {0, 0.5}, {0.25, 0.25}, {0.5, 0}, {2, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(EdgeCoverage(c.d), c.coverage) << "d " << c.d;
}

TEST(CompositeOver, IsStraightAlphaSourceOver) {
  const struct {
    const char* name;
    RgbColor color;
    double alpha;
    RgbColor source;
    double strength;
    RgbColor expected_color;
    double expected_alpha;
  } cases[] = {
      {"onto nothing takes the source color", {0, 0, 0}, 0, {1, 0.5, 0.25}, 0.5, {1, 0.5, 0.25}, 0.5},
      {"half over half", {0, 0, 0}, 0.5, kWhite, 0.5, {2.0 / 3, 2.0 / 3, 2.0 / 3}, 0.75},
      {"over opaque", {1, 0, 0}, 1, {0, 0, 1}, 0.25, {0.75, 0, 0.25}, 1},
      {"zero strength keeps everything", {0.2, 0.4, 0.6}, 0.5, kWhite, 0, {0.2, 0.4, 0.6}, 0.5},
      {"full strength replaces", {1, 0, 0}, 0.3, {0, 0, 1}, 1, {0, 0, 1}, 1},
      {"strength above 1 replaces", {1, 0, 0}, 0.3, {0, 1, 0}, 4, {0, 1, 0}, 1},
      {"vanishing alpha becomes transparent black", {0, 0, 0}, 0, kWhite, 1e-10, {0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    RgbColor color = c.color;
    double alpha = c.alpha;
    CompositeOver(color, alpha, c.source, c.strength);
    EXPECT_NEAR(color.red, c.expected_color.red, kTol) << c.name;
    EXPECT_NEAR(color.green, c.expected_color.green, kTol) << c.name;
    EXPECT_NEAR(color.blue, c.expected_color.blue, kTol) << c.name;
    EXPECT_NEAR(alpha, c.expected_alpha, kTol) << c.name;
  }
}

TEST(RadialBarDistance, MeasuresArcLengthAcrossAndRadiusAlong) {
  const struct {
    const char* name;
    double dist, delta, r_in, r_out, w_in, w_out, expected;
  } cases[] = {
      {"empty bar", 50, 0, 60, 40, 5, 5, 1e9},
      {"zero-length bar", 50, 0, 50, 50, 5, 5, 1e9},
      {"inside, nearer the side", 50, 0, 40, 60, 5, 5, -5},
      {"inside, nearer the end", 58, 0, 40, 60, 5, 5, -2},
      {"beside", 50, 0.2, 40, 60, 5, 5, 5},
      {"beside, other side", 50, -0.2, 40, 60, 5, 5, 5},
      {"beyond the outer end", 65, 0, 40, 60, 5, 5, 5},
      {"before the inner end", 37, 0, 40, 60, 5, 5, 3},
      {"off a corner", 64, 0.125, 40, 60, 5, 5, 5},  // lateral 3, radial 4
      {"arc length, not chord", 50, 0.5, 40, 60, 5, 5, 20},
      {"taper halfway", 50, 0.1, 40, 60, 4, 2, 2},        // width 3 at the middle
      {"taper held beyond the end", 70, 0, 40, 60, 4, 2, 10},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(RadialBarDistance(c.dist, c.delta, c.r_in, c.r_out, c.w_in, c.w_out), c.expected,
                kTol)
        << c.name;
  }
}

// ---- face, rim and the area beyond the dial ----

TEST(ShadeDialPixel, FaceAloneFadesAtTheRim) {
  // At an eighth of a turn past 12 o'clock there is no tick, and the pointers and their trails
  // (which lie behind them, counter-clockwise) are elsewhere: only the face.
  const struct {
    double dist, alpha;
  } cases[] = {{0, 0.8}, {50, 0.8}, {99, 0.8}, {99.5, 0.4}, {100, 0}, {100.5, 0}, {101.5, 0}};
  for (const auto& c : cases) {
    DialState s = DefaultDial();
    const RgbaPixel result = ShadeAt(s, c.dist, kPi / 8);
    ExpectPixel(result, {0, 0, 0, c.alpha});
  }
}

TEST(ShadeDialPixel, CenterPixelShowsTheFace) {
  DialState s = DefaultDial();
  const RgbaPixel result = ShadeAt(s, 0, 0);
  EXPECT_EQ(result.red, 0);
  EXPECT_EQ(result.green, 0);
  EXPECT_EQ(result.blue, 0);
  EXPECT_DOUBLE_EQ(result.alpha, 0.8);
}

TEST(ShadeDialPixel, BlendModes) {
  const RgbaPixel opaque{1, 0.5, 0.25, 1};
  const RgbaPixel translucent{0.2, 0.4, 0.6, 0.7};
  const RgbaPixel invisible{0.3, 0.3, 0.3, 0};
  const struct {
    const char* name;
    int32_t blend_mode;
    double dist;
    RgbColor face;
    double opacity;
    RgbaPixel input, expected;
  } cases[] = {
      {"None ignores the input", 1, 0, {0, 0, 0}, 0.8, opaque, {0, 0, 0, 0.8}},
      {"None beyond the dial", 1, 150, {0, 0, 0}, 0.8, opaque, {0, 0, 0, 0}},
      {"None, just past the outer limit", 1, 101.5, {0, 0, 0}, 0.8, opaque, {0, 0, 0, 0}},
      {"Normal beyond the dial keeps the input", 2, 150, {0, 0, 0}, 0.8, translucent, translucent},
      {"Normal beyond the dial, transparent input", 2, 150, {0, 0, 0}, 0.8, invisible, {}},
      {"Normal with an empty dial keeps the input", 2, 0, {0, 0, 0}, 0, translucent, translucent},
      {"Normal, half white over opaque black", 2, 0, kWhite, 0.5, {0, 0, 0, 1}, {0.5, 0.5, 0.5, 1}},
      {"Normal, face over opaque input", 2, 0, {0, 0, 0}, 0.8, opaque, {0.2, 0.1, 0.05, 1}},
      {"Normal, face over transparent input", 2, 0, {0, 0, 0}, 0.8, invisible, {0, 0, 0, 0.8}},
      {"Normal, face over translucent input", 2, 0, kWhite, 0.5, translucent,
       {(0.35 * 0.2 + 0.5) / 0.85, (0.35 * 0.4 + 0.5) / 0.85, (0.35 * 0.6 + 0.5) / 0.85, 0.85}},
      {"other mode values blend like Normal", 0, 150, {0, 0, 0}, 0.8, translucent, translucent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialState s = DefaultDial();
    s.blend_mode = c.blend_mode;
    s.base_color = c.face;
    s.base_opacity = c.opacity;
    ExpectPixel(ShadeAt(s, c.dist, kPi / 8, c.input), c.expected);
  }
}

// ---- ticks ----

TEST(ShadeDialPixel, MajorTickEdgeIsAnArcLengthRamp) {
  // Only the major ticks: face, minor ticks and pointers (hub beyond both reaches) off.
  const double quarter = kPi / 2;
  const struct {
    double dist, tick_angle, arc, coverage;
  } cases[] = {
      {97.5, 0, 0, 1},          {97.5, 0, 1.0, 1},       {97.5, 0, 1.5, 0.5},
      {97.5, 0, 1.75, 0.25},    {97.5, 0, 2.0, 0},       {97.5, 0, -1.5, 0.5},
      {97.5, quarter, 1.5, 0.5}, {97.5, 2 * quarter, -1.0, 1}, {97.5, 3 * quarter, 2.5, 0},
      {84.5, 0, 0, 0.5},        {84.0, 0, 0, 0},          {90, 0, 0, 1},
      {90, kPi / 4, 0, 0},  // no major tick between the quarters
  };
  for (const auto& c : cases) {
    DialState s = DefaultDial();
    s.base_opacity = 0;
    s.minor_tick_half_width = 0;
    s.hub_radius = 99.5;
    const double angle = c.tick_angle + c.arc / c.dist;
    const RgbaPixel result = ShadeAt(s, c.dist, angle < 0 ? angle + 2 * kPi : angle);
    SCOPED_TRACE(testing::Message() << "dist " << c.dist << " tick " << c.tick_angle << " arc "
                                    << c.arc);
    if (c.coverage > 0) {
      ExpectPixel(result, WithAlpha(kWhite, c.coverage));
    } else {
      ExpectPixel(result, {});
    }
  }
}

TEST(ShadeDialPixel, TickLayoutWithFourBeatsAndTwoSubdivisions) {
  // Pointers off (hub beyond both reaches) so that only face and ticks remain. Near the rim
  // every eighth of a turn has a tick; further in, only the major ones reach.
  for (int k = 0; k < 16; ++k) {
    const double angle = k * kPi / 8;
    const bool on_tick = k % 2 == 0;
    const bool major = k % 4 == 0;
    for (const double dist : {97.0, 90.0}) {
      DialState s = DefaultDial();
      s.hub_radius = 99.5;
      SCOPED_TRACE(testing::Message() << "sixteenth " << k << " dist " << dist);
      const bool drawn = on_tick && (major || dist >= 94.5);
      ExpectPixel(ShadeAt(s, dist, angle), drawn ? WithAlpha(kWhite, 1) : RgbaPixel{0, 0, 0, 0.8});
    }
  }
}

TEST(ShadeDialPixel, TickCountBelowOneDrawsNoTickAtTwelve) {
  DialState s = DefaultDial();
  s.base_opacity = 0;
  s.minor_tick_half_width = 0;
  s.major_tick_count = 0;
  ExpectPixel(ShadeAt(s, 97.5, 0), {});
}

// ---- pointers and trails ----

// Only the beat pointer, face off: the bar pointer's hub is at its reach.
DialState BeatPointerOnly(double beat_angle) {
  DialState s = DefaultDial();
  s.base_opacity = 0;
  s.bar_pointer_reach = s.hub_radius;
  s.beat_angle = beat_angle;
  return s;
}

TEST(ShadeDialPixel, BeatTrailFadesBehindThePointer) {
  // The pointer at 5/8 of a half turn keeps the samples below off the ticks. At dist 80 the
  // pointer's half width is 4.5 + (0.6 - 4.5) * 10 / 25 = 2.94 pixels of arc.
  const double pointer = 5 * kPi / 8;
  const double trail_full = 0.6;
  const auto trail = [&](double back) { return trail_full * std::pow(1 - back / kPi, 1.5); };
  const struct {
    const char* name;
    double dist, offset, strength;  // offset: angle of the sample minus the pointer's
  } cases[] = {
      {"a quarter turn behind", 80, -kPi / 2, trail(kPi / 2)},  // 0.6 * 0.5^1.5 = 0.2121
      {"three eighths behind", 80, -3 * kPi / 4, trail(3 * kPi / 4)},
      {"at the trail's far end", 80, -kPi, 0},
      {"just behind the far end", 80, -1.01 * kPi, 0},
      {"an eighth ahead", 80, kPi / 4, 0},
      {"nearly half a turn ahead", 80, 0.99 * kPi, 0},
      {"on the pointer", 80, 0, 1},
      {"pointer edge ahead", 80, 3.14 / 80, 0.3},
      {"pointer edge behind: the trail is stronger", 80, -3.14 / 80, trail(3.14 / 80)},
      {"trail at the hub", 70, -kPi / 2, 0.5 * trail(kPi / 2)},
      {"trail at the reach", 95, -kPi / 2, 0.5 * trail(kPi / 2)},
      {"inside the hub", 69, -kPi / 2, 0},
      {"beyond the reach", 96, -kPi / 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialState s = BeatPointerOnly(pointer);
    const RgbaPixel result = ShadeAt(s, c.dist, pointer + c.offset);
    if (c.strength > 1e-12) {
      ExpectPixel(result, WithAlpha(kBeatColor, c.strength));
    } else {
      EXPECT_NEAR(result.alpha, 0, kTol);
    }
  }
}

TEST(ShadeDialPixel, TrailWrapsPastTwelveOClock) {
  // Pointer just past 12 o'clock: a sample a quarter turn behind lies at 9 o'clock and beyond.
  DialState s = BeatPointerOnly(0.1);
  ExpectPixel(ShadeAt(s, 80, 0.1 - kPi / 2 + 2 * kPi),
              WithAlpha(kBeatColor, 0.6 * std::pow(0.5, 1.5)));
}

TEST(ShadeDialPixel, BarPointerIsDrawnOverTheBeatPointer) {
  DialState s = DefaultDial();
  s.base_opacity = 0;
  s.trail_angle = 0;
  ExpectPixel(ShadeAt(s, 80, 0), WithAlpha(kBarColor, 1));
}

TEST(ShadeDialPixel, HubAtOrBeyondTheReachDrawsNoPointerButKeepsTheRing) {
  const struct {
    const char* name;
    double hub, pulse, dist, offset, alpha;
  } cases[] = {
      {"hub at the reach, on the pointer", 95, 0, 93.5, 0, 0},
      {"hub at the reach, where the trail was", 95, 0, 93.5, -kPi / 2, 0},
      {"hub beyond the reach", 96, 0, 94.9, 0, 0},
      {"hub at the reach, ring still drawn", 95, 1, 93.5, 0, 1},
      {"hub just inside the reach draws the pointer", 94, 0, 94.5, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialState s = BeatPointerOnly(5 * kPi / 8);
    s.hub_radius = c.hub;
    s.beat_pulse = c.pulse;
    const RgbaPixel result = ShadeAt(s, c.dist, 5 * kPi / 8 + c.offset);
    ExpectPixel(result, c.alpha > 0 ? WithAlpha(kBeatColor, c.alpha) : RgbaPixel{});
  }
}

// ---- pulse rings ----

TEST(ShadeDialPixel, PulseRingStrengthIsCappedAtOne) {
  // At an eighth of a turn no tick, pointer or trail is near; the face is off.
  const struct {
    double dist, coverage;
  } radii[] = {{91, 0}, {91.5, 0}, {91.75, 0.25}, {92, 0.5}, {93.5, 1}, {95, 0.5}, {95.5, 0}};
  for (const auto& r : radii) {
    SCOPED_TRACE(testing::Message() << "dist " << r.dist);
    const auto shade = [&](double pulse) {
      DialState s = DefaultDial();
      s.base_opacity = 0;
      s.beat_pulse = pulse;
      return ShadeAt(s, r.dist, kPi / 8);
    };
    const RgbaPixel at_one = shade(1);
    const RgbaPixel at_four = shade(4);
    EXPECT_EQ(at_four.red, at_one.red);
    EXPECT_EQ(at_four.green, at_one.green);
    EXPECT_EQ(at_four.blue, at_one.blue);
    EXPECT_EQ(at_four.alpha, at_one.alpha);
    if (r.coverage > 0) {
      ExpectPixel(at_one, WithAlpha(kBeatColor, r.coverage));
      ExpectPixel(shade(0.5), WithAlpha(kBeatColor, 0.5 * r.coverage));
    } else {
      ExpectPixel(at_one, {});
    }
  }
}

TEST(ShadeDialPixel, RingsNeedWidthEnableAndPulse) {
  const struct {
    const char* name;
    double ring_width;
    int32_t enabled;
    double pulse;
    bool drawn;
  } cases[] = {
      {"drawn", 3, 1, 0.5, true},
      {"no width", 0, 1, 0.5, false},
      {"disabled", 3, 0, 0.5, false},
      {"no pulse", 3, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialState s = DefaultDial();
    s.base_opacity = 0;
    s.ring_width = c.ring_width;
    s.bar_ring_enabled = c.enabled;
    s.bar_pulse = c.pulse;
    ExpectPixel(ShadeAt(s, 83.5, kPi / 8), c.drawn ? WithAlpha(kBarColor, 0.5) : RgbaPixel{});
  }
}

// ---- readout glyphs ----

// A placed '-' (a plain bar in the font) with its padded box, as the layout fills it.
GlyphInstance PlaceMinus(double origin_x, double baseline_y, double scale, const RgbColor& color) {
  const GlyphRecord* g = FindGlyph('-');
  GlyphInstance inst;
  inst.glyph = g;
  inst.origin_x = origin_x;
  inst.baseline_y = baseline_y;
  inst.scale = scale;
  inst.box_min_x = origin_x + g->xmin * scale - 1;
  inst.box_min_y = baseline_y - g->ymax * scale - 1;
  inst.box_max_x = origin_x + g->xmax * scale + 1;
  inst.box_max_y = baseline_y - g->ymin * scale + 1;
  inst.color = color;
  return inst;
}

void AddGlyph(DialState& s, const GlyphInstance& inst) {
  s.glyphs[s.glyph_count++] = inst;
  s.text_min_x = std::min(s.text_min_x, inst.box_min_x);
  s.text_min_y = std::min(s.text_min_y, inst.box_min_y);
  s.text_max_x = std::max(s.text_max_x, inst.box_max_x);
  s.text_max_y = std::max(s.text_max_y, inst.box_max_y);
}

// Baseline that puts the sample row (y + 0.5 = 100.5) on the '-' bar's top edge (partial
// coverage), or through its middle (full coverage) at scale 100.
double EdgeBaseline() { return 100.5 + FindGlyph('-')->ymax * 100.0; }
double MiddleBaseline() {
  const GlyphRecord* g = FindGlyph('-');
  return 100.5 + 0.5 * (g->ymin + g->ymax) * 100.0;
}
constexpr double kMinusOriginX = 100.5 - 30;  // sample at glyph x = 0.3, mid-bar

TEST(ShadeDialPixel, EqualGlyphCoverageKeepsTheEarlierEntry) {
  const RgbColor red{1, 0, 0}, blue{0, 0, 1};
  const GlyphInstance first = PlaceMinus(kMinusOriginX, EdgeBaseline(), 100, red);
  const double partial = GlyphCoverage(100.5, 100.5, first);
  ASSERT_GT(partial, 0);
  ASSERT_LT(partial, 1);

  DialState s = DefaultDial();
  s.center_x = s.center_y = 5000;  // glyphs are drawn even far outside the dial
  AddGlyph(s, first);
  AddGlyph(s, PlaceMinus(kMinusOriginX, EdgeBaseline(), 100, blue));
  ExpectPixel(ShadeDialPixel(100, 100, {}, s), WithAlpha(red, partial));
}

TEST(ShadeDialPixel, StrongerGlyphCoverageWinsWhateverItsOrder) {
  const RgbColor red{1, 0, 0}, blue{0, 0, 1};
  const GlyphInstance edge = PlaceMinus(kMinusOriginX, EdgeBaseline(), 100, red);
  const GlyphInstance middle = PlaceMinus(kMinusOriginX, MiddleBaseline(), 100, blue);
  ASSERT_EQ(GlyphCoverage(100.5, 100.5, middle), 1);
  const struct {
    const char* name;
    GlyphInstance a, b;
  } cases[] = {{"full after partial", edge, middle}, {"full before partial", middle, edge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialState s = DefaultDial();
    s.center_x = s.center_y = 5000;
    AddGlyph(s, c.a);
    AddGlyph(s, c.b);
    ExpectPixel(ShadeDialPixel(100, 100, {}, s), WithAlpha(blue, 1));
  }
}

TEST(ShadeDialPixel, GlyphsLieOverTheDialAndEscapeTheRim) {
  const RgbColor red{1, 0, 0};
  const GlyphInstance edge = PlaceMinus(kMinusOriginX, EdgeBaseline(), 100, red);
  const double c = GlyphCoverage(100.5, 100.5, edge);
  const struct {
    const char* name;
    double dist;
    RgbaPixel expected;
  } cases[] = {
      // Over the face (black, 0.8): alpha 0.8 (1 - c) + c, color red weighted by c / alpha.
      {"on the face", 0, {c / (0.8 * (1 - c) + c), 0, 0, 0.8 * (1 - c) + c}},
      // At face_edge the rim has taken the dial's alpha to 0, but not the glyph's.
      {"on the rim", 100, WithAlpha(red, c)},
      {"beyond the dial", 101.5, WithAlpha(red, c)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    DialState s = DefaultDial();
    AddGlyph(s, edge);
    ExpectPixel(ShadeAt(s, k.dist, kPi / 8), k.expected);
  }
}

TEST(ShadeDialPixel, GlyphsOutsideTheTextBoxAreNotConsulted) {
  // A glyph list whose recorded text box misses the sample draws nothing there.
  DialState s = DefaultDial();
  s.center_x = s.center_y = 5000;
  AddGlyph(s, PlaceMinus(kMinusOriginX, MiddleBaseline(), 100, kWhite));
  s.text_max_x = 100.4;
  ExpectPixel(ShadeDialPixel(100, 100, {}, s), {});
}

}  // namespace
}  // namespace metronova
