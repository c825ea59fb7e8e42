// Beat position math that needs no host answers: constant tempo, Layer Start Point origin.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "effect/params/param_table.h"
#include "effect/timing/beat_timing.h"

namespace metronova {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SecondsToTicks, RoundsHalfUpAlsoBelowZero) {
  EXPECT_EQ(SecondsToTicks(2.0, 30), 60);
  EXPECT_EQ(SecondsToTicks(0.5 / 30, 30), 1);     // half a tick rounds up
  EXPECT_EQ(SecondsToTicks(-0.5 / 30, 30), 0);    // -0.5 ticks rounds up to 0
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
      {2.0, 30, 60},
      {-2.0, 30, 60},
      {5.0 / 24.0, 24, 6},  // 5/24 / (1/24) comes out just above 5
      {1000.0, 30, 20000},
      {1e-15, 30, 1},
      {kInf, 30, 20000},
      {kNaN, 30, 1},
      {1e300, 1e300, 20000},
  };
  for (const Case& c : cases) EXPECT_EQ(IntegrationStepCount(c.elapsed, c.rate), c.steps) << c.elapsed;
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
  Frame& OriginOffset(double frames) { return defs[PARAM_ORIGIN_OFFSET].u.fs_d.value = frames, *this; }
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
  const BeatTiming t = Frame(2147483647, 1, 1).Bpm(9999).OriginOffset(-1000000).BeatsPerBar(1).Compute();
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
