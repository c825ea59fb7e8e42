// Parameter registration by the real module into the reference host's panel, the panel's checks
// of a definition, and the keyframed values it hands back at any time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "refhost/effect_params.h"
#include "refhost/host.h"
#include "refhost/param_store.h"

// Counts this thread's allocations through operator new, to show that a checkout makes none.
namespace {
thread_local long t_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++t_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Freed as allocated, which the sanitizer build checks. The compiler cannot tell that this
// operator new is malloc underneath.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
// The module allocates with the non-throwing form and frees with plain delete; both must come
// from the same pair, or the sanitizer build reports a mismatch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++t_allocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using refhost::ParamFaults;
using refhost::ParamStore;
using refhost::ParamValue;

// Indices of the panel, as the host sees them.
constexpr int kTimingGroup = 1, kBpm = 2, kBeatsPerBar = 3, kOrigin = 4, kAnimateBpm = 6,
              kTimingGroupEnd = 7, kAnchor = 9, kPosition = 10, kBaseColor = 14,
              kBlendMode = 21, kUpperTextMode = 24, kLowerTextMode = 26, kNumbering = 29,
              kPulseDecay = 44;

class ParamSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<refhost::Host>(METRONOVA_MODULE_PATH);
    ASSERT_EQ(host->Register(), PF_Err_NONE);
    ASSERT_EQ(host->GlobalSetup().err, PF_Err_NONE);
  }
  ParamStore& store() { return host->params(); }

  std::unique_ptr<refhost::Host> host;
};

TEST_F(ParamSetup, RegistersFiftyThreeDefinitionsInIndexOrder) {
  const refhost::ParamsSetupResult setup = refhost::SetupParams(*host);
  EXPECT_EQ(setup.err, PF_Err_NONE);
  EXPECT_EQ(setup.num_params, 54);
  EXPECT_EQ(setup.count_check, PF_Err_NONE);
  ASSERT_EQ(store().add_param_log().size(), 53u);
  for (int i = 0; i < 53; ++i) {
    const ParamStore::AddParamCall& call = store().add_param_log()[std::size_t(i)];
    EXPECT_EQ(call.index, -1) << "call " << i + 1;
    EXPECT_EQ(call.id, i + 1) << "call " << i + 1;
    EXPECT_EQ(call.result, PF_Err_NONE) << "call " << i + 1;
  }
  EXPECT_EQ(store().size(), 54);
}

TEST_F(ParamSetup, OnlyPointersPulseAndTicksStartCollapsed) {
  ASSERT_EQ(refhost::SetupParams(*host).err, PF_Err_NONE);
  for (int i = 1; i < store().size(); ++i) {
    const bool collapsed = i == 31 || i == 39 || i == 47;
    EXPECT_EQ(store().entry(i).def.flags, collapsed ? PF_ParamFlag_START_COLLAPSED : 0) << i;
    if (collapsed) {
      EXPECT_EQ(store().entry(i).kind, refhost::ParamKind::kGroupStart) << i;
    }
  }
}

TEST_F(ParamSetup, DefinitionsCarryTheirDefaults) {
  ASSERT_EQ(refhost::SetupParams(*host).err, PF_Err_NONE);
  const struct {
    int index;
    A_long item;
    const char* text;
  } popups[] = {{kOrigin, 2, "Layer Start Point"}, {kAnchor, 7, "Bottom Left"},
                {kBlendMode, 1, "None"},           {kUpperTextMode, 1, "Bar Pointer"},
                {kLowerTextMode, 2, "Bar:Beat+Tick"}, {kNumbering, 2, "1-based"}};
  for (const auto& p : popups) {
    const refhost::PanelEntry& e = store().entry(p.index);
    EXPECT_EQ(e.def.u.pd.dephault, p.item) << e.label;
    EXPECT_EQ(e.def.u.pd.value, p.item) << e.label;
    EXPECT_EQ(e.popup_items.at(std::size_t(p.item - 1)), p.text) << e.label;
  }
  const PF_FloatSliderDef& bpm = store().entry(kBpm).def.u.fs_d;
  EXPECT_EQ(store().entry(kBpm).label, "BPM");
  EXPECT_EQ(bpm.valid_min, 1.0f);
  EXPECT_EQ(bpm.valid_max, 9999.0f);
  EXPECT_EQ(bpm.slider_min, 10.0f);
  EXPECT_EQ(bpm.slider_max, 300.0f);
  EXPECT_EQ(bpm.value, 150.0);
  EXPECT_EQ(bpm.precision, 2);
  // Defaults are single precision, widened.
  EXPECT_EQ(store().entry(kPulseDecay).def.u.fs_d.value, 0.6000000238418579);
  EXPECT_STREQ(store().entry(kAnimateBpm).def.u.bd.nameptr, "");
  EXPECT_STREQ(store().entry(kTimingGroupEnd).def.name, "");
  EXPECT_EQ(store().entry(kPosition).def.u.td.y_dephault, 0x640000);
}

TEST_F(ParamSetup, RejectedBpmEndsTheSetupAtOnce) {
  store().faults().reject_add_param_call = 2;
  const refhost::ParamsSetupResult setup = refhost::SetupParams(*host);
  EXPECT_EQ(setup.err, store().faults().reject_add_param_error);
  EXPECT_EQ(setup.add_param_calls, 2);
  EXPECT_EQ(setup.num_params, 0);
}

// A rejected group delimiter stops further delimiters but not the controls, and is reported at
// the end: the call number is the delimiter's place in the sequence of add_param calls.
TEST_F(ParamSetup, RejectedGroupDelimiterIsReportedAtTheEnd) {
  const struct {
    int rejected_call;
    int expected_calls;  // the rejected one, the plain parameters after it, and the ones before
  } cases[] = {
      {1, 1 + 39},   // "Timing": every plain parameter is still added, no delimiter after it
      {7, 7 + 34},   // the Timing group end: the five timing controls came before it
      {53, 53},      // the last group end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rejected_call);
    store().faults().reject_add_param_call = c.rejected_call;
    const refhost::ParamsSetupResult setup = refhost::SetupParams(*host);
    EXPECT_EQ(setup.err, store().faults().reject_add_param_error);
    EXPECT_EQ(setup.num_params, 54);
    EXPECT_EQ(setup.add_param_calls, c.expected_calls);
    const auto& log = store().add_param_log();
    for (std::size_t i = std::size_t(c.rejected_call); i < log.size(); ++i) {
      EXPECT_NE(log[i].type, PF_Param_GROUP_START) << "call " << i + 1;
      EXPECT_NE(log[i].type, PF_Param_GROUP_END) << "call " << i + 1;
    }
  }
}

TEST_F(ParamSetup, PanelRefusesBadDefinitions) {
  ASSERT_EQ(refhost::SetupParams(*host).err, PF_Err_NONE);
  // Start each case from the effect's own definitions, damaged in one way, on a panel that has
  // one open group so that a group end is acceptable in itself.
  const PF_ParamDef bpm = store().entry(kBpm).def;
  const PF_ParamDef beats = store().entry(kBeatsPerBar).def;
  const PF_ParamDef origin = store().entry(kOrigin).def;
  const PF_ParamDef group_end = store().entry(kTimingGroupEnd).def;
  const struct {
    const char* what;
    PF_ParamDef base;
    std::function<void(PF_ParamDef&)> damage;
    PF_ParamIndex index = -1;
  } cases[] = {
      {"unknown type", bpm, [](PF_ParamDef& d) { d.param_type = 99; }},
      {"type the panel does not model", bpm, [](PF_ParamDef& d) { d.param_type = PF_Param_ANGLE; }},
      {"id 0", bpm, [](PF_ParamDef& d) { d.uu.id = 0; }},
      {"id already used", bpm, [](PF_ParamDef& d) { d.uu.id = kBpm; }},
      {"name without terminator", bpm, [](PF_ParamDef& d) { std::memset(d.name, 'x', sizeof d.name); }},
      {"valid range reversed", bpm, [](PF_ParamDef& d) { std::swap(d.u.fs_d.valid_min, d.u.fs_d.valid_max); }},
      {"slider outside valid", bpm, [](PF_ParamDef& d) { d.u.fs_d.slider_max = 10000; }},
      {"default above valid", bpm, [](PF_ParamDef& d) { d.u.fs_d.dephault = 10000; }},
      {"default NaN", bpm, [](PF_ParamDef& d) { d.u.fs_d.dephault = std::nanf(""); }},
      {"integer default below valid", beats, [](PF_ParamDef& d) { d.u.sd.dephault = 0; }},
      {"integer slider reversed", beats, [](PF_ParamDef& d) { std::swap(d.u.sd.slider_min, d.u.sd.slider_max); }},
      {"popup default 0", origin, [](PF_ParamDef& d) { d.u.pd.dephault = 0; }},
      {"popup default past the items", origin, [](PF_ParamDef& d) { d.u.pd.dephault = 3; }},
      {"popup count not the items'", origin, [](PF_ParamDef& d) { d.u.pd.num_choices = 3; }},
      {"popup without items", origin, [](PF_ParamDef& d) { d.u.pd.namesptr = nullptr; }},
      {"group end without a group", group_end, [](PF_ParamDef&) {}},
      {"index neither -1 nor the next", bpm, [](PF_ParamDef&) {}, 5},
  };
  int next_id = 100;
  for (const auto& c : cases) {
    PF_ParamDef def = c.base;
    def.uu.id = next_id++;
    c.damage(def);
    const int size = store().size();
    EXPECT_EQ(store().Add(c.index, &def), refhost::kBadDefinitionError) << c.what;
    EXPECT_EQ(store().size(), size) << c.what;
  }
  EXPECT_EQ(store().Add(-1, nullptr), refhost::kBadDefinitionError);
  // The undamaged copy is accepted, so the cases above failed for their damage alone.
  PF_ParamDef good = bpm;
  good.uu.id = next_id;
  EXPECT_EQ(store().Add(-1, &good), PF_Err_NONE);
  // The effect's num_params now disagrees with the panel.
  EXPECT_EQ(store().CheckParamCount(54), refhost::kBadDefinitionError);
}

class PanelValues : public ParamSetup {
 protected:
  void SetUp() override {
    ParamSetup::SetUp();
    ASSERT_EQ(refhost::SetupParams(*host).err, PF_Err_NONE);
  }
  PF_ParamDef At(int index, A_long what_time, A_u_long scale = 30) {
    PF_ParamDef def;
    EXPECT_EQ(store().Checkout(index, what_time, 1, scale, &def), PF_Err_NONE);
    EXPECT_EQ(store().Checkin(&def), PF_Err_NONE);
    return def;
  }
  static ParamValue V(double a, double b = 0, double c = 0, double d = 0) { return {{a, b, c, d}}; }
};

TEST_F(PanelValues, KeyframesInterpolateOrHoldByKind) {
  store().SetKeyframes(kBpm, {{0, V(120)}, {2, V(180)}});
  EXPECT_EQ(At(kBpm, -30).u.fs_d.value, 120);  // before the first key
  EXPECT_EQ(At(kBpm, 0).u.fs_d.value, 120);
  EXPECT_EQ(At(kBpm, 30).u.fs_d.value, 150);
  EXPECT_EQ(At(kBpm, 1500, 1000).u.fs_d.value, 165);  // any scale
  EXPECT_EQ(At(kBpm, 60).u.fs_d.value, 180);
  EXPECT_EQ(At(kBpm, 9000).u.fs_d.value, 180);  // after the last

  store().SetKeyframes(kBeatsPerBar, {{0, V(1)}, {1, V(4)}});
  EXPECT_EQ(At(kBeatsPerBar, 12).u.sd.value, 2);  // 2.2
  EXPECT_EQ(At(kBeatsPerBar, 15).u.sd.value, 3);  // 2.5 rounds up

  store().SetKeyframes(kOrigin, {{0, V(1)}, {1, V(2)}});
  EXPECT_EQ(At(kOrigin, 29).u.pd.value, 1);
  EXPECT_EQ(At(kOrigin, 30).u.pd.value, 2);

  store().SetKeyframes(kAnimateBpm, {{0, V(0)}, {1, V(1)}, {2, V(0)}});
  EXPECT_EQ(At(kAnimateBpm, 45).u.bd.value, 1);
  EXPECT_EQ(At(kAnimateBpm, 60).u.bd.value, 0);

  store().SetKeyframes(kBaseColor, {{0, V(0, 0, 0, 255)}, {1, V(255, 100, 10, 255)}});
  const PF_Pixel c = At(kBaseColor, 15).u.cd.value;
  EXPECT_EQ(c.red, 128);  // 127.5 rounds up
  EXPECT_EQ(c.green, 50);
  EXPECT_EQ(c.blue, 5);
  EXPECT_EQ(c.alpha, 255);

  store().SetKeyframes(kPosition, {{0, V(0, 0)}, {1, V(100, -200)}});
  EXPECT_EQ(At(kPosition, 15).u.td.x_value, 50 << 16);
  EXPECT_EQ(At(kPosition, 15).u.td.y_value, -(100 << 16));
}

// A hold key keeps its value up to the next key, which takes over at its own time exactly; a
// linear key after it ramps again. Sliders, colors and points take either kind of key.
TEST_F(PanelValues, HoldKeysStepAtTheNextKey) {
  using refhost::KeyInterpolation;
  constexpr auto kHold = KeyInterpolation::kHold;
  store().SetKeyframes(kBpm, {{0, V(120), kHold}, {12.5, V(140), kHold}, {20, V(100)}, {22, V(200)}});
  EXPECT_EQ(At(kBpm, -30).u.fs_d.value, 120);
  EXPECT_EQ(At(kBpm, 374).u.fs_d.value, 120);          // 12.467 s
  EXPECT_EQ(At(kBpm, 24999, 2000).u.fs_d.value, 120);  // 12.4995 s
  EXPECT_EQ(At(kBpm, 25000, 2000).u.fs_d.value, 140);  // the key's own time
  EXPECT_EQ(At(kBpm, 599).u.fs_d.value, 140);
  EXPECT_EQ(At(kBpm, 630).u.fs_d.value, 150);  // linear from 20 s to 22 s
  EXPECT_EQ(At(kBpm, 900).u.fs_d.value, 200);

  store().SetKeyframes(kBeatsPerBar, {{0, V(3), kHold}, {1, V(7)}});
  EXPECT_EQ(At(kBeatsPerBar, 29).u.sd.value, 3);
  EXPECT_EQ(At(kBeatsPerBar, 30).u.sd.value, 7);

  store().SetKeyframes(kBaseColor, {{0, V(0, 0, 0, 255), kHold}, {1, V(255, 100, 10, 255)}});
  EXPECT_EQ(At(kBaseColor, 29).u.cd.value.red, 0);
  EXPECT_EQ(At(kBaseColor, 30).u.cd.value.red, 255);

  store().SetKeyframes(kPosition, {{0, V(0, 0), kHold}, {1, V(100, -200)}});
  EXPECT_EQ(At(kPosition, 15).u.td.x_value, 0);
  EXPECT_EQ(At(kPosition, 30).u.td.x_value, 100 << 16);
}

TEST_F(PanelValues, PointDefaultFollowsTheLayerSize) {
  store().SetLayerSize(1920, 1080);
  EXPECT_EQ(At(kPosition, 0).u.td.x_value, 0);
  EXPECT_EQ(At(kPosition, 0).u.td.y_value, 1080 << 16);
  store().SetLayerSize(100, 50);
  EXPECT_EQ(At(kPosition, 0).u.td.y_value, 50 << 16);
  store().SetValue(kPosition, V(3, 4));
  EXPECT_EQ(At(kPosition, 0).u.td.y_value, 4 << 16);
}

TEST_F(PanelValues, TimeScaleZeroReadsTimeZero) {
  store().SetKeyframes(kBpm, {{0, V(120)}, {2, V(180)}});
  EXPECT_EQ(At(kBpm, 12345, 0).u.fs_d.value, 120);
}

TEST_F(PanelValues, RefusesKeyframesOutOfOrderAndOnGroups) {
  EXPECT_THROW(store().SetKeyframes(kBpm, {{1, V(120)}, {0, V(180)}}), std::invalid_argument);
  EXPECT_THROW(store().SetKeyframes(kBpm, {{1, V(120)}, {1, V(180)}}), std::invalid_argument);
  EXPECT_THROW(store().SetKeyframes(kBpm, {}), std::invalid_argument);
  EXPECT_THROW(store().SetKeyframes(kTimingGroup, {{0, V(1)}}), std::invalid_argument);
  EXPECT_THROW(store().SetValue(kTimingGroup, V(1)), std::invalid_argument);
  // A definition barred from varying over time cannot be keyframed.
  PF_ParamDef fixed = store().entry(kBpm).def;
  fixed.uu.id = 100;
  fixed.flags = PF_ParamFlag_CANNOT_TIME_VARY;
  ASSERT_EQ(store().Add(-1, &fixed), PF_Err_NONE);
  EXPECT_FALSE(store().CanKeyframe(store().size() - 1));
  EXPECT_THROW(store().SetKeyframes(store().size() - 1, {{0, V(1)}}), std::invalid_argument);
}

TEST_F(PanelValues, CountsUnpairedCheckouts) {
  PF_ParamDef a, b;
  ASSERT_EQ(store().Checkout(kBpm, 0, 1, 30, &a), PF_Err_NONE);
  ASSERT_EQ(store().Checkout(kBpm, 1, 1, 30, &b), PF_Err_NONE);
  EXPECT_EQ(store().unpaired_checkouts(), 2);
  store().Checkin(&a);
  EXPECT_EQ(store().unpaired_checkouts(), 1);
  EXPECT_EQ(store().Checkout(999, 0, 1, 30, &a), PF_Err_INVALID_INDEX);
  EXPECT_EQ(store().unpaired_checkouts(), 1);  // a failed checkout needs no check-in
}

TEST_F(PanelValues, InjectedCheckoutFailureByTime) {
  store().SetCurrentTime(60, 30);  // 2 s
  ParamFaults& f = store().faults();
  f.fail_checkout_index = kBpm;
  PF_ParamDef def;
  const struct {
    ParamFaults::When when;
    bool fails_now, fails_other;
  } cases[] = {{ParamFaults::When::kAlways, true, true},
               {ParamFaults::When::kAtCurrentTime, true, false},
               {ParamFaults::When::kAtOtherTimes, false, true}};
  for (const auto& c : cases) {
    f.fail_checkout_when = c.when;
    // 2000/1000 is the current time in another scale.
    EXPECT_EQ(store().Checkout(kBpm, 2000, 1, 1000, &def) != PF_Err_NONE, c.fails_now);
    EXPECT_EQ(store().Checkout(kBpm, 61, 1, 30, &def) != PF_Err_NONE, c.fails_other);
    EXPECT_EQ(store().Checkout(kBeatsPerBar, 61, 1, 30, &def), PF_Err_NONE);
  }
}

TEST_F(PanelValues, CheckoutsAllocateNothing) {
  store().SetKeyframes(kBpm, {{0, V(120)}, {2, V(180)}});
  store().SetKeyframes(kOrigin, {{0, V(1)}, {1, V(2)}});
  PF_ParamDef def;
  const long before = t_allocations;
  for (int i = 0; i < 100; ++i) {
    for (int index = 1; index < store().size(); ++index) {
      store().Checkout(index, i, 1, 30, &def);
      store().Checkin(&def);
    }
  }
  EXPECT_EQ(t_allocations, before);
  const std::string allocates(100, 'x');  // the counter does see an allocation
  EXPECT_GT(t_allocations, before);
}

TEST_F(PanelValues, ConcurrentCheckoutsAgree) {
  store().SetKeyframes(kBpm, {{0, V(120)}, {2, V(180)}});
  constexpr int kThreads = 4, kEach = 20000;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        PF_ParamDef def;
        const A_long tick = i % 61;
        if (store().Checkout(kBpm, tick, 1, 30, &def) != PF_Err_NONE ||
            std::fabs(def.u.fs_d.value - (120 + tick)) > 1e-9) {
          ++wrong[std::size_t(t)];
        }
        store().Checkin(&def);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
  EXPECT_EQ(store().checkouts_of(kBpm), kThreads * kEach);
  EXPECT_EQ(store().unpaired_checkouts(), 0);
}

}  // namespace
