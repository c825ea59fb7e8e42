// The cost of one frame's beat timing with Animate BPM on at layer time 1000 s: the integration
// makes 20001 BPM checkouts through the reference host. Reported per checkout.
//
//   TimingFrame: a 1x1 frame rendered by the real module on the legacy path (so the pixel work
//     is negligible and nearly all the time is the integration and its checkouts).
//   CheckoutPairs: the same 20001 checkout/check-in pairs made straight through the PF_InData
//     callbacks, to separate the host's share from the effect's arithmetic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "refhost/effect_params.h"
#include "refhost/host.h"
#include "refhost/param_store.h"
#include "refhost/render.h"

namespace {

constexpr A_u_long kScale = 30;
constexpr double kLayerTime = 1000.0;
constexpr int kSamples = 20001;

// A host with the module set up, Animate BPM on and BPM keyframed every 10 s, so that every
// checkout does a real binary search over 101 keys.
std::unique_ptr<refhost::Host> MakeHost() {
  auto host = std::make_unique<refhost::Host>(METRONOVA_MODULE_PATH);
  if (host->Register() != PF_Err_NONE || host->GlobalSetup().err != PF_Err_NONE ||
      refhost::SetupParams(*host).err != PF_Err_NONE) {
    std::cerr << "the module could not be set up\n";
    std::exit(1);
  }
  refhost::ParamStore& store = host->params();
  store.SetLayerSize(1, 1);
  store.SetCurrentTime(A_long(kLayerTime * kScale), kScale);
  store.SetValue(*store.FindLabel("Animate BPM"), refhost::ParamValue{{1, 0, 0, 0}});
  std::vector<refhost::Keyframe> keys;
  for (int i = 0; i <= 100; ++i) keys.push_back({i * 10.0, {{i % 2 ? 180.0 : 120.0, 0, 0, 0}}});
  store.SetKeyframes(*store.FindLabel("BPM"), std::move(keys));
  return host;
}

refhost::FrameSettings Frame() {
  refhost::FrameSettings s;
  s.path = refhost::RenderPath::kLegacy;
  s.in_data.width = 1;
  s.in_data.height = 1;
  s.in_data.time_scale = kScale;
  s.in_data.time_step = 1;
  s.in_data.local_time_step = 1;
  s.in_data.current_time = A_long(kLayerTime * kScale);
  return s;
}

void PerCheckout(benchmark::State& state, long long checkouts) {
  state.counters["checkouts_per_frame"] = double(checkouts) / double(state.iterations());
  state.counters["per_checkout"] = benchmark::Counter(
      double(checkouts), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void TimingFrame(benchmark::State& state) {
  const auto host = MakeHost();
  const refhost::FrameSettings settings = Frame();
  const long long before = host->params().checkout_calls();
  for (auto _ : state) {
    const refhost::FrameReport report = refhost::RenderFrame(*host, settings);
    if (report.err != PF_Err_NONE || !report.violations.empty()) {
      state.SkipWithError("the frame did not render cleanly");
      return;
    }
  }
  PerCheckout(state, host->params().checkout_calls() - before);
}

void CheckoutPairs(benchmark::State& state) {
  const auto host = MakeHost();
  refhost::InDataOptions options = Frame().in_data;
  options.num_params = host->params().size();
  PF_InData in_data = host->MakeInData(options);
  PF_OutData out_data{};
  const int bpm = *host->params().FindLabel("BPM");
  const double h = kLayerTime / (kSamples - 1);
  long long checkouts = 0;
  double sum = 0;
  host->RunAs(PF_Cmd_RENDER, in_data, out_data, [&] {
    for (auto _ : state) {
      for (int i = 0; i < kSamples; ++i) {
        PF_ParamDef def;
        const A_long what_time = A_long(std::floor(i * h * kScale + 0.5));
        if (in_data.inter.checkout_param(in_data.effect_ref, bpm, what_time, 1, kScale, &def) ==
            PF_Err_NONE) {
          sum += def.u.fs_d.value;
          in_data.inter.checkin_param(in_data.effect_ref, &def);
        }
      }
      checkouts += kSamples;
    }
  });
  benchmark::DoNotOptimize(sum);
  PerCheckout(state, checkouts);
}

}  // namespace

BENCHMARK(TimingFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckoutPairs)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
