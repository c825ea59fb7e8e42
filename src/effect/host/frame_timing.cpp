/*
 * Gathers the inputs of the beat timing from the host and gives the calculation a callback for the
 * BPM at other layer times. Values at the current time come from the parameter array, while other
 * times need a checkout paired with a checkin. When the host cannot answer, the current BPM
 * replaces a sample and an empty optional replaces the layer offset.
 */
#include "effect/host/frame_timing.h"

#include <cstring>

#include "effect/host/host_suites.h"
#include "effect/params/param_table.h"

namespace metronova {

A_long CheckoutStep(const PF_InData& in_data) {
  return in_data.time_step > 0 ? in_data.time_step : 1;
}

BeatTiming ComputeBeatTiming(PF_InData* in_data, PF_ParamDef* params[],
                             std::optional<double> handed_layer_offset) {
  TimingInputs inputs;
  inputs.current_time = in_data->current_time;
  inputs.time_step = in_data->time_step;
  inputs.time_scale = in_data->time_scale;
  // With any other origin the offset stays empty and the host is not asked for it.
  if (ReadPopup(params, PARAM_ORIGIN) == 1) {  // "Comp Start"
    inputs.comp_start_offset =
        handed_layer_offset ? handed_layer_offset : QueryLayerOffset(in_data);
  }
  inputs.origin_offset_frames = ReadFloat(params, PARAM_ORIGIN_OFFSET);
  inputs.bpm = ReadFloat(params, PARAM_BPM);
  inputs.beats_per_bar = ReadInt(params, PARAM_BEATS_PER_BAR);
  inputs.animate_bpm = ReadCheckbox(params, PARAM_ANIMATE_BPM);
  const double bpm_now = inputs.bpm;
  return BeatTimingAt(inputs, [in_data, bpm_now](double layer_time) {
    return BpmAtTime(in_data, layer_time, bpm_now);
  });
}

double BpmAtTime(PF_InData* in_data, double layer_time, double fallback_bpm) {
  // The host counts time in whole ticks of 1 / time_scale second: 1.5 seconds at a scale of 30 is
  // tick 45.
  const A_long what_time = SecondsToTicks(layer_time, in_data->time_scale);
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  if (in_data->inter.checkout_param(in_data->effect_ref, PARAM_BPM, what_time,
                                    CheckoutStep(*in_data), in_data->time_scale,
                                    &def) != PF_Err_NONE) {
    return fallback_bpm;
  }
  // The value is copied out before the checkin hands the definition back.
  const double bpm = def.u.fs_d.value;
  in_data->inter.checkin_param(in_data->effect_ref, &def);
  return bpm;
}

std::optional<double> QueryLayerOffset(PF_InData* in_data) {
  // Suites are released newest first when `suites` goes: the layer suite, then PF Interface.
  HostSuites suites(in_data->pica_basicP);
  const auto* pf =
      suites.TryGet<AEGP_PFInterfaceSuite1>(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
  if (pf == nullptr) return std::nullopt;

  AEGP_LayerH layer = nullptr;
  if (pf->AEGP_GetEffectLayer(in_data->effect_ref, &layer) != 0 || layer == nullptr) {
    return std::nullopt;
  }

  const auto* layers = suites.TryGet<AEGP_LayerSuite15>(kAEGPLayerSuite, kAEGPLayerSuiteVersion_15);
  if (layers == nullptr) return std::nullopt;

  A_Time offset{0, 1};
  // A zero scale would divide by zero below; a value of 48 at a scale of 24 is 2 seconds.
  if (layers->AEGP_GetLayerOffset(layer, &offset) != 0 || offset.scale == 0) return std::nullopt;
  return double(offset.value) / double(offset.scale);
}

}  // namespace metronova
