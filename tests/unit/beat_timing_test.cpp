// Beat position math that needs no host answers: the integration over BPM curves given as
// plain functions, and the whole timing of a frame read from parameter records with a constant
// tempo and the Layer Start Point origin.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "effect/host/frame_timing.h"
#include "effect/params/param_table.h"
#include "effect/timing/beat_timing.h"

namespace metronova {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SecondsToTicks, RoundsHalfUpAlsoBelowZero) {
  EXPECT_EQ(SecondsToTicks(2.0, 30), 60);
  EXPECT_EQ(SecondsToTicks(0.5 / 30, 30), 1);   // half a tick rounds up
  EXPECT_EQ(SecondsToTicks(-0.5 / 30, 30), 0);  // -0.5 ticks rounds up to 0
  EXPECT_EQ(SecondsToTicks(-1.5 / 30, 30), -1);
  EXPECT_EQ(SecondsToTicks(1e12, 30000), 2147483647);
  EXPECT_EQ(SecondsToTicks(-1e12, 30000), -2147483647 - 1);
  EXPECT_EQ(SecondsToTicks(kNaN, 30), 0);
  EXPECT_EQ(SecondsToTicks(123.0, 0), 0);
}

TEST(IntegrationStepCount, OnePerFrameCappedAndDefined) {
  struct Case {
    double elapsed, rate;
    int steps;
  } cases[] = {
      {2.0, 30, 60},         {-2.0, 30, 60}, {5.0 / 24.0, 24, 5},  // 5/24 / (1/24) is just above 5
      {2.5 / 30, 30, 3},     {2.0 - 1e-6, 30, 60},  // part of a frame is a whole step
      {1000.0, 30, 20000},   {1e-15, 30, 1}, {kInf, 30, 20000},   {kNaN, 30, 1},
      {1e300, 1e300, 20000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntegrationStepCount(c.elapsed, c.rate), c.steps) << c.elapsed;
}

// Every whole number of frames, at every rate the command offers, is that many steps: the
// distance as the timing forms it from the host's ticks, not an idealised one.
TEST(IntegrationStepCount, FramesFromTicksCountExactly) {
  struct Base {
    int32_t step;
    uint32_t scale;
  } bases[] = {{1001, 24000}, {1, 24}, {1, 25}, {1001, 30000}, {1, 30},
               {1, 50},       {1001, 60000}, {1, 60}, {100, 2997}};
  for (const Base& b : bases) {
    const double rate = FrameRateOf(b.step, b.scale);
    int wrong = 0, first_wrong = 0;
    for (int frames = 1; frames <= MAX_INTEGRATION_STEPS; ++frames) {
      const double elapsed = double(frames * b.step) / double(b.scale);
      if (IntegrationStepCount(elapsed, rate) == frames && IntegrationStepCount(-elapsed, rate) == frames)
        continue;
      if (wrong++ == 0) first_wrong = frames;
    }
    EXPECT_EQ(wrong, 0) << b.scale << "/" << b.step << ", first at " << first_wrong << " frames";
  }
}

// A BPM curve given as a plain function, recording the times it is sampled at.
struct SampledCurve {
  double (*bpm)(double);
  mutable std::vector<double> times;
  double operator()(double t) const {
    times.push_back(t);
    return bpm(t);
  }
};

// Beats from the origin to the current time for BPM curves of every shape, integrated with one
// trapezoid step per frame from the origin towards the current time.
TEST(BeatsElapsed, IntegratesBpmCurvesOneStepPerFrame) {
  struct Row {
    const char* what;
    double (*bpm)(double);
    double elapsed, origin, frame_rate;
    bool animate;
    double beats;
    std::size_t samples;
  } rows[] = {
      {"constant 150 for 2 s", [](double) { return 150.0; }, 2, 0, 30, true, 5, 61},
      {"120 rising to 180 over 2 s", [](double t) { return 120 + 30 * t; }, 2, 0, 30, true, 5, 61},
      {"backwards from the origin at 120", [](double) { return 120.0; }, -0.25, 0.25, 30, true,
       -0.5, 9},
      {"backwards over a rising curve", [](double t) { return 120 + 60 * t; }, -1, 1, 30, true,
       -2.5, 31},
      // 60 t^2 over one second holds 1/3 of a beat; one frame a second samples only its ends.
      {"a curve the trapezoid misses, 1 fps", [](double t) { return 60 * t * t; }, 1, 0, 1, true,
       0.5, 2},
      {"the same curve at 2 fps", [](double t) { return 60 * t * t; }, 1, 0, 2, true, 0.375, 3},
      {"a held keyframe jumping at 1 s", [](double t) { return t < 1 ? 100.0 : 200.0; }, 2, 0, 1,
       true, 350.0 / 60, 3},
      {"1000 s capped at 20000 steps", [](double) { return 120.0; }, 1000, 0, 30, true, 2000,
       20001},
      {"5 frames at 24 fps take 5 steps", [](double) { return 150.0; }, 5.0 / 24, 0, 24, true,
       5.0 / 24 * 2.5, 6},
      // Sampled on the frames, the jump falls in the third step; a sixth step would sample
      // between frames and count the second frame's 120 twice.
      {"a held key at 24 fps, one sample per frame", [](double t) { return t < 1.5 / 24 ? 120.0 : 240.0; },
       5.0 / 24, 0, 24, true, (120 + 180 + 3 * 240) / 1440.0, 6},
      {"no usable frame rate counts 30 frames", [](double) { return 60.0; }, 1, 0, 0, true, 1, 31},
      {"at the origin nothing is sampled", [](double) { return 150.0; }, 1e-13, 4, 30, true, 0, 0},
      {"Animate BPM off multiplies", [](double) { return 999.0; }, 2, 0, 30, false, 5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const SampledCurve curve{row.bpm, {}};
    const double bpm_now = 150;
    const double beats =
        BeatsElapsed(row.elapsed, row.origin, row.frame_rate, bpm_now, row.animate, curve);
    EXPECT_NEAR(beats, row.beats, 1e-9);
    ASSERT_EQ(curve.times.size(), row.samples);
    if (row.samples == 0) continue;
    // From the origin to the current time, in steps of one direction.
    EXPECT_EQ(curve.times.front(), row.origin);
    EXPECT_NEAR(curve.times.back(), row.origin + row.elapsed, 1e-9);
    for (std::size_t i = 1; i < curve.times.size(); ++i) {
      EXPECT_GT((curve.times[i] - curve.times[i - 1]) * row.elapsed, 0) << i;
    }
  }
}

// Layer offset and origin offset place the origin; the curve sees layer times.
TEST(BeatTimingAt, OriginsPlaceTheCurveInLayerTime) {
  const SampledCurve rising{[](double t) { return 120 + 30 * t; }, {}};
  TimingInputs in;
  in.current_time = 60;  // 2 s at 30 ticks a second
  in.time_step = 1;
  in.time_scale = 30;
  in.bpm = 180;
  in.beats_per_bar = 4;
  in.animate_bpm = true;
  in.comp_start_offset = 1.0;    // the composition started 1 s before the layer
  in.origin_offset_frames = 30;  // beat 0 one second into the composition
  const BeatTiming t = BeatTimingAt(in, rising);
  EXPECT_DOUBLE_EQ(t.layer_offset, 1);
  EXPECT_DOUBLE_EQ(t.elapsed_seconds, 2);
  EXPECT_DOUBLE_EQ(t.origin_layer_time, 0);
  EXPECT_NEAR(t.beat_position, 5, 1e-12);  // 120 to 180 BPM over layer times 0 to 2
  EXPECT_EQ(rising.times.front(), 0);
  EXPECT_NEAR(t.bar_fraction, 0.25, 1e-12);
}

// A constant tempo keyed with Animate BPM on counts like the same tempo without it: every beat
// due on a frame shows on that frame, although the integrated sum may land a few ulps short.
TEST(BeatTimingAt, BeatsDueOnAFrameShowOnItWhenIntegrated) {
  struct Scene {
    double bpm;
    int32_t step;
    uint32_t scale;
  } scenes[] = {{128, 1, 24}, {90, 1, 30}, {120, 1, 25}, {100, 1, 60}, {96, 1, 50}};
  for (const Scene& scene : scenes) {
    const auto constant = [&](double) { return scene.bpm; };
    int due = 0, late = 0;
    // Frame k holds beat k x step x bpm / (60 x scale): whole for the frames a beat is due on.
    const int64_t per_beat = 60 * int64_t(scene.scale);
    for (int64_t k = 1; k <= 4000; ++k) {
      const int64_t ticks_x_bpm = k * scene.step * int64_t(scene.bpm);
      if (ticks_x_bpm % per_beat != 0) continue;
      ++due;
      TimingInputs in;
      in.current_time = int32_t(k * scene.step);
      in.time_step = scene.step;
      in.time_scale = scene.scale;
      in.bpm = scene.bpm;
      in.beats_per_bar = 4;
      in.animate_bpm = true;
      if (BeatTimingAt(in, constant).beat_position != double(ticks_x_bpm / per_beat)) ++late;
    }
    EXPECT_GT(due, 10);
    EXPECT_EQ(late, 0) << scene.bpm << " BPM at " << scene.scale << "/" << scene.step;
  }
}

TEST(SettleOnCountGrid, MovesOnlyWhatRoundingMissed) {
  struct Case {
    double position, settled;
  } cases[] = {
      {7.999999999999989, 8},         {8.000000000000011, 8},
      {2.2499999999999996, 2.25},     {-0.5000000000000001, -0.5},
      {7.99, 7.99},                   {7.9999999, 7.9999999},  // a real distance stays
      {1000.25 - 1e-7, 1000.25 - 1e-7},
      {1000.25 - 1e-9, 1000.25},  // the tolerance grows with the position
      {0.1, 0.1},                     {0, 0},
      {kInf, kInf},
  };
  for (const Case& c : cases) EXPECT_EQ(SettleOnCountGrid(c.position), c.settled) << c.position;
  EXPECT_TRUE(std::isnan(SettleOnCountGrid(kNaN)));
}

// The values at the current time, built from the table's definitions.
struct Frame {
  std::array<PF_ParamDef, PARAM_COUNT> defs{};
  std::array<PF_ParamDef*, PARAM_COUNT> entries{};
  PF_InData in{};

  Frame(A_long time, A_u_long scale = 30, A_long step = 1) {
    for (int i = 1; i < PARAM_COUNT; ++i) {
      FillParamDefinition(kParamTable[i], &defs[i]);
      entries[i] = &defs[i];
    }
    in.current_time = time;
    in.time_scale = scale;
    in.time_step = step;
  }
  Frame& Bpm(double bpm) { return defs[PARAM_BPM].u.fs_d.value = bpm, *this; }
  Frame& BeatsPerBar(A_long n) { return defs[PARAM_BEATS_PER_BAR].u.sd.value = n, *this; }
  Frame& OriginOffset(double frames) {
    return defs[PARAM_ORIGIN_OFFSET].u.fs_d.value = frames, *this;
  }
  BeatTiming Compute() { return ComputeBeatTiming(&in, entries.data(), std::nullopt); }
};

struct Expected {
  double elapsed, beats, bar, beat_in_bar, beat_fraction, bar_fraction;
};

void ExpectTiming(const BeatTiming& t, const Expected& e) {
  EXPECT_DOUBLE_EQ(t.elapsed_seconds, e.elapsed);
  EXPECT_DOUBLE_EQ(t.beat_position, e.beats);
  EXPECT_DOUBLE_EQ(t.bar_index, e.bar);
  EXPECT_DOUBLE_EQ(t.beat_in_bar, e.beat_in_bar);
  EXPECT_DOUBLE_EQ(t.beat_fraction, e.beat_fraction);
  EXPECT_DOUBLE_EQ(t.bar_fraction, e.bar_fraction);
  EXPECT_DOUBLE_EQ(t.origin_layer_time, t.layer_time - t.elapsed_seconds);
}

TEST(ComputeBeatTiming, ConstantTempoRows) {
  ExpectTiming(Frame(60).Compute(), {2, 5, 1, 1, 0, 0.25});
  ExpectTiming(Frame(30).Bpm(120).OriginOffset(60).Compute(), {-1, -2, -1, 2, 0, 0.5});
  ExpectTiming(Frame(0).Bpm(120).OriginOffset(7.5).Compute(), {-0.25, -0.5, -1, 3.5, 0.5, 0.875});
}

TEST(ComputeBeatTiming, MissingEntriesReadAsDefaults) {
  Frame frame(60);
  frame.entries.fill(nullptr);
  const BeatTiming t = frame.Compute();
  EXPECT_DOUBLE_EQ(t.bpm_now, 150);
  EXPECT_DOUBLE_EQ(t.beats_per_bar, 4);
  ExpectTiming(t, {2, 5, 1, 1, 0, 0.25});
  EXPECT_DOUBLE_EQ(ComputeBeatTiming(&frame.in, nullptr, std::nullopt).beat_position, 5);
}

TEST(ComputeBeatTiming, UnusableStepFallsBackToThirtyFrames) {
  for (A_long step : {0, -1, -30}) {
    const BeatTiming t = Frame(0, 30, step).OriginOffset(30).Compute();
    EXPECT_DOUBLE_EQ(t.frame_rate, 30) << step;
    EXPECT_DOUBLE_EQ(t.beat_position, -2.5) << step;
  }
  // A ratio below one frame per million seconds is no rate either.
  EXPECT_DOUBLE_EQ(Frame(0, 1, 2000000000).Compute().frame_rate, 30);
}

TEST(ComputeBeatTiming, ZeroTimeScaleCountsAsTimeZero) {
  const BeatTiming t = Frame(12345, 0, 1).OriginOffset(30).Compute();
  EXPECT_DOUBLE_EQ(t.frame_rate, 30);
  EXPECT_DOUBLE_EQ(t.layer_time, 0);
  EXPECT_DOUBLE_EQ(t.beat_position, -2.5);
}

TEST(ComputeBeatTiming, BeatsPerBarBelowOneCountsAsOne) {
  const BeatTiming t = Frame(60).BeatsPerBar(0).Compute();
  EXPECT_DOUBLE_EQ(t.beats_per_bar, 1);
  EXPECT_DOUBLE_EQ(t.bar_index, 5);
  EXPECT_DOUBLE_EQ(t.bar_fraction, 0);
}

TEST(ComputeBeatTiming, HugeValuesStayFiniteAndWhole) {
  // Bar numbers far beyond 32 bits stay exact doubles.
  const BeatTiming t =
      Frame(2147483647, 1, 1).Bpm(9999).OriginOffset(-1000000).BeatsPerBar(1).Compute();
  EXPECT_TRUE(std::isfinite(t.beat_position));
  EXPECT_GT(t.bar_index, 4294967296.0);
  EXPECT_EQ(t.bar_index, std::floor(t.bar_index));
  EXPECT_GE(t.beat_fraction, 0);
  EXPECT_LT(t.beat_fraction, 1);
}

TEST(ParamTable, FloatDefaultsAreSinglePrecision) {
  PF_ParamDef def;
  FillParamDefinition(ParamRowOf(PARAM_PULSE_DECAY), &def);
  EXPECT_EQ(def.u.fs_d.value, 0.6000000238418579);
  PF_ParamDef* none[PARAM_COUNT] = {};
  EXPECT_EQ(ReadFloat(none, PARAM_PULSE_DECAY), 0.6000000238418579);
}

TEST(ParamTable, ReadersFallBackToTableDefaults) {
  PF_ParamDef* none[PARAM_COUNT] = {};
  EXPECT_EQ(ReadInt(none, PARAM_SUBDIVISIONS), 2);
  EXPECT_EQ(ReadPopup(none, PARAM_ANCHOR), 7);
  EXPECT_TRUE(ReadCheckbox(none, PARAM_BEAT_RING));
  EXPECT_FALSE(ReadCheckbox(none, PARAM_ANIMATE_BPM));
  const RgbColor c = ReadColor(none, PARAM_LOWER_TEXT_COLOR);
  EXPECT_DOUBLE_EQ(c.red, 154 / 255.0);
  const PointValue p = ReadPoint(none, PARAM_POSITION, 1920, 1080);
  EXPECT_DOUBLE_EQ(p.x, 0);
  EXPECT_DOUBLE_EQ(p.y, 1080);
}

TEST(ParamTable, ReadersReadTheHostRecords) {
  PF_ParamDef def;
  PF_ParamDef* params[PARAM_COUNT] = {};
  params[PARAM_POSITION] = &def;
  params[PARAM_TICK_COLOR] = &def;
  std::memset(&def, 0, sizeof def);
  def.u.td.x_value = 0x18000;  // 1.5 px
  def.u.td.y_value = -0x20000;
  EXPECT_DOUBLE_EQ(ReadPoint(params, PARAM_POSITION, 10, 10).x, 1.5);
  EXPECT_DOUBLE_EQ(ReadPoint(params, PARAM_POSITION, 10, 10).y, -2);
  def.u.cd.value = {0, 255, 51, 0};
  const RgbColor c = ReadColor(params, PARAM_TICK_COLOR);
  EXPECT_DOUBLE_EQ(c.red, 1);
  EXPECT_DOUBLE_EQ(c.green, 0.2);
  EXPECT_DOUBLE_EQ(c.blue, 0);
}

}  // namespace
}  // namespace metronova
