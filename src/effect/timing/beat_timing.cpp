#include "effect/timing/beat_timing.h"

#include <cmath>
#include <cstring>

#include "effect/host/host_suites.h"
#include "effect/numbers.h"
#include "effect/params/param_table.h"
#include "hostapi/ae_suites.h"

namespace metronova {
namespace {

constexpr double kMinFrameRate = 1e-6;
constexpr double kMinUsableFrameRate = 1e-9;
constexpr double kAtOrigin = 1e-12;

double FrameRateOf(const PF_InData& in) {
  if (in.time_step <= 0 || in.time_scale == 0) return kFallbackFrameRate;
  const double rate = double(in.time_scale) / double(in.time_step);
  return rate < kMinFrameRate ? kFallbackFrameRate : rate;
}

// A time base without ticks per second cannot place the current time; it counts as time 0.
double LayerTimeOf(const PF_InData& in) {
  return in.time_scale == 0 ? 0.0 : double(in.current_time) / double(in.time_scale);
}

}  // namespace

A_long SecondsToTicks(double seconds, A_u_long time_scale) {
  return SaturateToInt32(std::floor(seconds * double(time_scale) + 0.5));
}

int IntegrationStepCount(double elapsed_seconds, double frame_rate) {
  const double frame_duration = 1.0 / frame_rate;
  const double steps = std::ceil(std::fabs(elapsed_seconds) / frame_duration);
  if (!(steps >= 1.0)) return 1;  // also NaN
  if (steps >= double(MAX_INTEGRATION_STEPS)) return MAX_INTEGRATION_STEPS;
  return int(steps);
}

double BpmAtTime(PF_InData* in_data, double layer_time, double fallback_bpm) {
  const A_long what_time = SecondsToTicks(layer_time, in_data->time_scale);
  const A_long step = in_data->time_step > 0 ? in_data->time_step : 1;
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  if (in_data->inter.checkout_param(in_data->effect_ref, PARAM_BPM, what_time, step,
                                    in_data->time_scale, &def) != PF_Err_NONE) {
    return fallback_bpm;
  }
  const double bpm = def.u.fs_d.value;
  in_data->inter.checkin_param(in_data->effect_ref, &def);
  return bpm;
}

double BeatsElapsed(PF_InData* in_data, PF_ParamDef* params[], double elapsed_seconds,
                    double origin_layer_time, double frame_rate) {
  const double bpm_now = ReadFloat(params, PARAM_BPM);
  if (!ReadCheckbox(params, PARAM_ANIMATE_BPM)) return elapsed_seconds * bpm_now / 60.0;
  if (std::fabs(elapsed_seconds) < kAtOrigin) return 0.0;

  const double f = frame_rate > kMinUsableFrameRate ? frame_rate : kFallbackFrameRate;
  const double sign = elapsed_seconds < 0 ? -1.0 : 1.0;
  const int n = IntegrationStepCount(elapsed_seconds, f);
  const double h = std::fabs(elapsed_seconds) / n;

  double previous = BpmAtTime(in_data, origin_layer_time, bpm_now);
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double t = i * (h * sign) + origin_layer_time;
    const double bpm = BpmAtTime(in_data, t, bpm_now);
    sum += (bpm + previous) * 0.5 * h;
    previous = bpm;
  }
  return sum * sign / 60.0;
}

std::optional<double> QueryLayerOffset(PF_InData* in_data) {
  // Suites are released newest first when `suites` goes: the layer suite, then PF Interface.
  HostSuites suites(in_data->pica_basicP);
  const auto* pf = suites.TryGet<AEGP_PFInterfaceSuite1>(kAEGPPFInterfaceSuite,
                                                         kAEGPPFInterfaceSuiteVersion1);
  if (pf == nullptr) return std::nullopt;

  AEGP_LayerH layer = nullptr;
  if (pf->AEGP_GetEffectLayer(in_data->effect_ref, &layer) != 0 || layer == nullptr) {
    return std::nullopt;
  }

  const auto* layers = suites.TryGet<AEGP_LayerSuite15>(kAEGPLayerSuite, kAEGPLayerSuiteVersion15);
  if (layers == nullptr) return std::nullopt;

  A_Time offset{0, 1};
  if (layers->AEGP_GetLayerOffset(layer, &offset) != 0 || offset.scale == 0) return std::nullopt;
  return double(offset.value) / double(offset.scale);
}

BeatTiming ComputeBeatTiming(PF_InData* in_data, PF_ParamDef* params[],
                             std::optional<double> handed_layer_offset) {
  BeatTiming timing;
  timing.frame_rate = FrameRateOf(*in_data);
  timing.layer_time = LayerTimeOf(*in_data);

  double t = timing.layer_time;
  if (ReadPopup(params, PARAM_ORIGIN) == 1) {
    const std::optional<double> offset =
        handed_layer_offset ? handed_layer_offset : QueryLayerOffset(in_data);
    if (offset) {
      timing.layer_offset = *offset;
      t = timing.layer_time + *offset;
    }
  }

  const double origin_offset_frames = ReadFloat(params, PARAM_ORIGIN_OFFSET);
  timing.elapsed_seconds = timing.frame_rate > kMinUsableFrameRate
                               ? t - origin_offset_frames / timing.frame_rate
                               : t;
  timing.origin_layer_time = timing.layer_time - timing.elapsed_seconds;

  timing.bpm_now = ReadFloat(params, PARAM_BPM);
  const double beats_per_bar = double(ReadInt(params, PARAM_BEATS_PER_BAR));
  timing.beats_per_bar = beats_per_bar > 1.0 ? beats_per_bar : 1.0;

  timing.beat_position = BeatsElapsed(in_data, params, timing.elapsed_seconds,
                                      timing.origin_layer_time, timing.frame_rate);

  timing.bar_index = std::floor(timing.beat_position / timing.beats_per_bar);
  timing.beat_in_bar = timing.beat_position - timing.bar_index * timing.beats_per_bar;
  timing.beat_fraction = timing.beat_position - std::floor(timing.beat_position);
  timing.bar_fraction = timing.beat_in_bar / timing.beats_per_bar;
  return timing;
}

}  // namespace metronova
