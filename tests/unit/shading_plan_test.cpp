// The pixel pass's shortcuts: the angle about the center and the trail's fade worked out without
// the C library, and the per-frame shading plan. None of them may change a pixel: frames of many
// dials through the pixel functions with a plan must agree with ShadeDialPixel without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "effect/dial/dial_geometry.h"
#include "effect/dial/readout_layout.h"
#include "effect/raster/channels.h"
#include "effect/raster/pixel_pass.h"
#include "effect/raster/shading.h"
#include "effect/raster/shading_plan.h"
#include "effect/raster/turn_angle.h"

namespace metronova {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// atan2(dx, −dy) brought into [0, 2π), as the dial's angle is defined.
double LibraryTurnAngle(double dx, double dy) {
  const double v = std::atan2(dx, -dy);
  return v < 0 ? v + kTwoPi : v;
}

TEST(TurnAngle, AgreesWithTheLibrary) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  double worst = 0;
  for (int i = 0; i < 200000; ++i) {
    const double scale = std::pow(10.0, 6 * unit(rng));
    // Half-pixel lattices as pixels give them, and free points.
    double dx = unit(rng) * scale, dy = unit(rng) * scale;
    if (i % 3 == 0) dx = std::floor(dx) + 0.5, dy = std::floor(dy) + 0.5;
    worst = std::max(worst, std::fabs(TurnAngle(dx, dy) - LibraryTurnAngle(dx, dy)));
  }
  EXPECT_LE(worst, 2e-15);
  // The approximate angle, which only decides where ticks cannot reach, keeps well within the
  // error the culling allows for.
  double worst_approximate = 0;
  for (int i = 0; i < 200000; ++i) {
    const double dx = unit(rng), dy = unit(rng);
    worst_approximate = std::max(
        worst_approximate, std::fabs(ApproximateTurnAngle(dx, dy) - LibraryTurnAngle(dx, dy)));
  }
  EXPECT_LE(worst_approximate, kApproximateTurnAngleError / 4);
  // The axes, the diagonals and the center, signed zeros included.
  for (double dx : {0.0, -0.0, 1.0, -1.0, 3.0, -3.0}) {
    for (double dy : {0.0, -0.0, 1.0, -1.0, 3.0, -3.0}) {
      EXPECT_NEAR(TurnAngle(dx, dy), LibraryTurnAngle(dx, dy), 1e-15) << dx << ", " << dy;
    }
  }
  EXPECT_TRUE(std::isnan(TurnAngle(NAN, 1)));
}

TEST(FadePower, AgreesWithPowWhereTheTableServes) {
  auto state = std::make_unique<DialState>();
  DialState& s = *state;
  s.radius = s.outer_limit = 50;
  s.face_radius = 49.5;
  s.face_edge = 50;
  s.hub_radius = 10;
  s.beat_pointer_reach = 40;
  s.trail_angle = 3;
  s.trail_start_opacity = 0.5;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  for (double falloff : {0.1, 0.37, 1.0, 1.5, 2.0, 7.3, 10.0, 12.0}) {
    s.trail_falloff = falloff;
    PlanShading(s, 100, 100);
    ASSERT_EQ(s.plan.fade_ready, 1) << falloff;
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
      const double v = i == 0 ? 1.0 : std::ldexp(unit(rng), -int(60 * unit(rng)));
      const double expected = std::pow(v, falloff);
      if (expected == 0) continue;
      worst = std::max(worst, std::fabs(FadePower(v, s.plan, falloff) - expected) / expected);
    }
    EXPECT_LE(worst, 1e-14) << "falloff " << falloff;
    EXPECT_EQ(FadePower(0, s.plan, falloff), 0.0);
  }
  // Falloffs the table does not serve are left to std::pow.
  for (double falloff : {0.0, -1.0, 13.0, double(NAN)}) {
    s.trail_falloff = falloff;
    PlanShading(s, 100, 100);
    EXPECT_EQ(s.plan.fade_ready, 0) << falloff;
    const double v = 0.3;
    const double expected = std::pow(v, falloff);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(FadePower(v, s.plan, falloff)));
    } else {
      EXPECT_EQ(FadePower(v, s.plan, falloff), expected);
    }
  }
}

// A dial with settings drawn at random across their ranges, its readout laid out, in a frame of
// width × height pixels.
std::unique_ptr<DialState> RandomDial(std::mt19937_64& rng, int width, int height) {
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
  };
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  auto color = [&] { return RgbColor{uniform(0, 1), uniform(0, 1), uniform(0, 1)}; };
  auto percent = [&] { return pick(0, 5) == 0 ? double(pick(0, 1) * 100) : uniform(0, 100); };

  DialSettings d{};
  d.anchor = pick(1, 9);
  // Mostly dials about the frame's size, some tiny ones and some whose edge crosses the frame.
  const int kind = pick(0, 5);
  d.size = kind == 0 ? uniform(1, 12) : kind == 1 ? uniform(200, 900) : uniform(20, 1.4 * width);
  d.position_x = uniform(-0.5, 1.5) * width;
  d.position_y = uniform(-0.5, 1.5) * height;
  if (kind >= 2) {  // centered near the middle
    const double r = d.size / 2;
    const int column = (d.anchor - 1) % 3, row = (d.anchor - 1) / 3;
    d.position_x = width / 2.0 + uniform(-9, 9) + (column - 1) * r;
    d.position_y = height / 2.0 + uniform(-9, 9) + (row - 1) * r;
  }
  d.base_opacity = percent();
  d.beat_pointer_length = percent();
  d.bar_pointer_length = percent();
  d.hub_radius = uniform(2, 100);
  d.trail_length = pick(0, 4) == 0 ? 0.0 : uniform(0, 1.2);
  d.trail_start_opacity = percent();
  d.trail_falloff = pick(0, 6) == 0 ? 14.0 : uniform(0.1, 10);
  d.beat_ring = pick(0, 3) != 0;
  d.bar_ring = pick(0, 3) != 0;
  d.ring_width = uniform(0, 100) * uniform(0, 1);
  d.pulse_intensity = uniform(0, 400);
  d.pulse_decay = uniform(0.01, 1);
  d.pulse_falloff = uniform(0.1, 10);
  d.subdivisions = pick(1, 6);
  d.major_tick_length = percent() * uniform(0, 1);
  d.major_tick_width = uniform(0, 50) * uniform(0, 1);
  d.minor_tick_length = percent() * uniform(0, 1);
  d.minor_tick_width = uniform(0, 50) * uniform(0, 1);
  d.base_color = color();
  d.beat_pointer_color = color();
  d.bar_pointer_color = color();
  d.upper_text_color = color();
  d.lower_text_color = color();
  d.tick_color = color();
  d.blend_mode = pick(1, 2);

  BeatTiming t;
  t.frame_rate = 30;
  t.bpm_now = uniform(20, 300);
  t.beats_per_bar = pick(1, 12);
  t.beat_position = uniform(-40, 400);
  t.elapsed_seconds = t.beat_position * 60 / t.bpm_now;
  t.layer_time = t.elapsed_seconds;
  t.bar_index = std::floor(t.beat_position / t.beats_per_bar);
  t.beat_in_bar = t.beat_position - t.bar_index * t.beats_per_bar;
  t.beat_fraction = t.beat_position - std::floor(t.beat_position);
  t.bar_fraction = t.beat_in_bar / t.beats_per_bar;
  if (pick(0, 4) == 0) t.beat_fraction = 0;  // pointers straight up, trails wrapping

  auto state = std::make_unique<DialState>();
  ComputeDialGeometry(d, t, 1, 0, 0, *state);
  ReadoutSettings r;
  r.upper_mode = pick(1, 6);
  r.lower_mode = pick(1, 6);
  r.upper_size = uniform(1, 300);
  r.lower_size = uniform(1, 300);
  r.vertical_offset = uniform(-100, 100);
  r.one_based = pick(0, 1) == 1;
  LayoutReadout(*state, r, t);
  return state;
}

// An input pixel that differs from its neighbours, sometimes transparent with color left in it,
// and at 16 bits sometimes beyond full intensity.
template <class Pixel>
Pixel Input(int x, int y);
template <>
PF_Pixel8 Input(int x, int y) {
  return {A_u_char((x * 37 + y * 11) % 3 == 0 ? 0 : (x * 53 + y * 29) % 256), A_u_char(x * 7),
          A_u_char(y * 13), A_u_char(x * y)};
}
template <>
PF_Pixel16 Input(int x, int y) {
  const PF_Pixel8 p = Input<PF_Pixel8>(x, y);
  return {A_u_short(p.alpha * 160), A_u_short(p.red * 129), A_u_short(p.green * 130),
          A_u_short(p.blue * 128)};
}
template <>
PF_PixelFloat Input(int x, int y) {
  const PF_Pixel8 p = Input<PF_Pixel8>(x, y);
  return {p.alpha / 200.0f, p.red / 255.0f - 0.1f, p.green / 250.0f, p.blue / 255.0f};
}

double Channel(const PF_Pixel8& p, int c) { return (&p.alpha)[c]; }
double Channel(const PF_Pixel16& p, int c) { return (&p.alpha)[c]; }
double Channel(const PF_PixelFloat& p, int c) { return (&p.alpha)[c]; }

struct Agreement {
  double largest = 0;  // steps of the depth, or float difference
  long differing = 0, pixels = 0, settled = 0;
};

// Every pixel of the frame from the pixel function with the plan and from ShadeDialPixel alone.
// The plan takes the shading built for AVX2 and FMA where the processor has them, unless
// `baseline` holds it to the code every x86-64 processor runs.
template <class Pixel>
void Compare(const DialState& unplanned, int width, int height,
             PF_Err (*function)(void*, A_long, A_long, Pixel*, Pixel*), Agreement& a,
             bool baseline) {
  auto planned = std::make_unique<DialState>(unplanned);
  PlanShading(*planned, width, height);
  ASSERT_EQ(planned->plan.wide_shading, ProcessorRunsWideShading() ? 1 : 0);
  if (baseline) planned->plan.wide_shading = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Pixel in = Input<Pixel>(x, y), out{};
      ASSERT_EQ(function(planned.get(), x, y, &in, &out), PF_Err_NONE);
      Pixel expected{};
      Store(ShadeDialPixel(x, y, ToFractions(Input<Pixel>(x, y)), unplanned), expected);
      double worst = 0;
      for (int c = 0; c < 4; ++c) {
        const double u = Channel(out, c), e = Channel(expected, c);
        if (!(std::isnan(u) && std::isnan(e))) worst = std::max(worst, std::fabs(u - e));
      }
      a.largest = std::max(a.largest, std::isnan(worst) ? INFINITY : worst);
      a.differing += worst != 0;
      a.pixels += 1;
      a.settled += (TileOf(x, y, planned->plan) & (kTileSettled | kTileText)) == kTileSettled;
    }
  }
}

TEST(ShadingPlan, ChangesNoPixel) {
  constexpr int kWidth = 64, kHeight = 56;
  std::mt19937_64 rng(2024);
  Agreement eight, sixteen, single;
  // Every other dial with the baseline shading, so that a processor with AVX2 and FMA checks
  // both builds of it.
  for (int i = 0; i < 60; ++i) {
    const auto state = RandomDial(rng, kWidth, kHeight);
    const bool baseline = i % 2 == 1;
    SCOPED_TRACE(testing::Message() << "dial " << i << ": radius " << state->radius << ", "
                                    << state->glyph_count << " glyphs, baseline " << baseline);
    Compare<PF_Pixel8>(*state, kWidth, kHeight, PixelFunction8, eight, baseline);
    Compare<PF_Pixel16>(*state, kWidth, kHeight, PixelFunction16, sixteen, baseline);
    Compare<PF_PixelFloat>(*state, kWidth, kHeight, PixelFunctionFloat, single, baseline);
  }
  // Larger frames, where whole tiles lie inside glyphs and inside the dial's bands.
  for (int i = 0; i < 6; ++i) {
    const auto state = RandomDial(rng, 4 * kWidth, 4 * kHeight);
    const bool baseline = i % 2 == 1;
    SCOPED_TRACE(testing::Message() << "large dial " << i << ": radius " << state->radius
                                    << ", baseline " << baseline);
    Compare<PF_Pixel8>(*state, 4 * kWidth, 4 * kHeight, PixelFunction8, eight, baseline);
    Compare<PF_PixelFloat>(*state, 4 * kWidth, 4 * kHeight, PixelFunctionFloat, single, baseline);
  }
  // The fade table differs from std::pow in the last bits at most, and fused multiply-adds round
  // less often than products and sums, which a rounding step can show now and then; nothing else
  // may differ.
  EXPECT_LE(eight.largest, 1);
  EXPECT_LE(sixteen.largest, 1);
  EXPECT_LE(single.largest, 1e-6);
  EXPECT_LE(eight.differing + sixteen.differing, (eight.pixels + sixteen.pixels) / 100000);
  // And the plan did settle pixels: the test saw it at work.
  EXPECT_GT(eight.settled, eight.pixels / 3);
}

// A plan leaves every pixel outside its tiles, and every tile beyond the rim, to nothing, and
// settles a tile with a color only where the dial is uniform; a dial far larger than the tiles
// the plan holds takes larger tiles, and one at no number gets no plan.
TEST(ShadingPlan, TilesAndLimits) {
  auto state = std::make_unique<DialState>();
  DialState& s = *state;
  s.center_x = 100.25;
  s.center_y = 80.75;
  s.radius = 40;
  s.outer_limit = 41;
  s.face_radius = 39.5;
  s.face_edge = 40;
  s.hub_radius = 10;
  s.beat_pointer_reach = s.bar_pointer_reach = 30;
  s.beat_pointer_base_half_width = s.bar_pointer_base_half_width = 2;
  s.trail_angle = 1;
  s.trail_start_opacity = 0.5;
  s.trail_falloff = 1;
  s.bar_angle = 3;
  s.base_opacity = 1;
  s.blend_mode = 1;
  s.text_min_x = s.text_min_y = 1e9;
  s.text_max_x = s.text_max_y = -1e9;
  PlanShading(s, 300, 200);
  ASSERT_EQ(s.plan.ready, 1);
  EXPECT_EQ(s.plan.tile_shift, kSmallestTileShift);
  long settled_face = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      const double dx = x + 0.5 - s.center_x, dy = y + 0.5 - s.center_y;
      const TileCode tile = TileOf(x, y, s.plan);
      if ((tile & kTileSettled) == 0) {
        ASSERT_LE(std::hypot(dx, dy), 39.5 + 0.5 + 8 * std::sqrt(2.0)) << x << ", " << y;
        continue;
      }
      const SettledColor& color = s.plan.settled[tile & kTileColorMask];
      if (std::hypot(dx, dy) <= 39) {
        ASSERT_GT(color.alpha, 0) << x << ", " << y;
        // Neither pointer nor trail in a settled tile: the beat pointer stands at 12 o'clock
        // and its trail runs back from there by a radian.
        ASSERT_FALSE(std::hypot(dx, dy) > 9 && dy < 0 && std::fabs(dx) < 2.5) << x << ", " << y;
        ++settled_face;
      } else if (std::hypot(dx, dy) >= 40) {
        ASSERT_EQ(color.alpha, 0) << x << ", " << y;
      }
    }
  }
  EXPECT_GT(settled_face, 1500);
  // A dial of 9000 pixels across in a frame as large.
  s.center_x = s.center_y = 4500;
  s.radius = 4500;
  s.outer_limit = 4501;
  s.face_radius = 4499.5;
  s.face_edge = 4500;
  PlanShading(s, 9000, 9000);
  ASSERT_EQ(s.plan.ready, 1);
  EXPECT_GT(s.plan.tile_shift, kSmallestTileShift);
  EXPECT_LE(uint64_t{s.plan.tile_columns} * s.plan.tile_rows, uint64_t{kMaxPlannedTiles});
  s.center_x = NAN;
  PlanShading(s, 300, 200);
  EXPECT_EQ(s.plan.ready, 0);
}

}  // namespace
}  // namespace metronova
