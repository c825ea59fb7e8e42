/*
 * Answers the two AEGP layer queries from the LayerModel of a host. GetEffectLayer finds the host
 * through the effect reference and hands out the model's own address as the layer handle;
 * GetLayerOffset casts that handle back, so it must come from GetEffectLayer and the model must
 * still be alive. OfferLayerSuites registers the two static function tables, and
 * WithdrawLayerSuites removes them by the same name and version.
 */
#include "refhost/layer_model.h"

#include <cmath>

#include "refhost/host.h"
#include "refhost/numbers.h"
#include "refhost/suites.h"

namespace refhost {
namespace {

A_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layer) {
  if (effect_ref == nullptr || layer == nullptr) return kLayerQueryError;
  LayerModel& model = Host::FromEffectRef(effect_ref).layer();
  model.effect_layer_queries.fetch_add(1, std::memory_order_relaxed);
  // kMissing leaves the switch for the failure exit below, which clears the handle so that a
  // caller ignoring the error finds no stale one.
  switch (model.effect_layer) {
    case LayerModel::EffectLayer::kPresent:
      *layer = reinterpret_cast<AEGP_LayerH>(&model);
      return PF_Err_NONE;
    case LayerModel::EffectLayer::kNullHandle: *layer = nullptr; return PF_Err_NONE;
    case LayerModel::EffectLayer::kMissing: break;
  }
  *layer = nullptr;
  return kLayerQueryError;
}

A_Err GetLayerOffset(AEGP_LayerH layer, A_Time* offset) {
  if (layer == nullptr || offset == nullptr) return kLayerQueryError;
  const LayerModel& model = *reinterpret_cast<const LayerModel*>(layer);
  model.offset_queries.fetch_add(1, std::memory_order_relaxed);
  *offset = model.offset;
  return PF_Err_NONE;
}

}  // namespace

void LayerModel::SetOffsetSeconds(double seconds, A_u_long scale) {
  if (scale == 0) scale = 1000;
  offset.scale = scale;
  // 1.5 seconds at scale 1000 gives 1.5 * 1000 = 1500 ticks. The scale is stored after the
  // replacement of 0, so value and scale agree.
  offset.value = RoundSaturated(seconds * double(scale));
}

const AEGP_PFInterfaceSuite1& PFInterfaceSuite() {
  static const AEGP_PFInterfaceSuite1 suite = [] {
    AEGP_PFInterfaceSuite1 s{};
    s.AEGP_GetEffectLayer = &GetEffectLayer;
    return s;
  }();
  return suite;
}

const AEGP_LayerSuite15& LayerSuite() {
  static const AEGP_LayerSuite15 suite = [] {
    AEGP_LayerSuite15 s{};
    s.AEGP_GetLayerOffset = &GetLayerOffset;
    return s;
  }();
  return suite;
}

void OfferLayerSuites(SuiteRegistry& registry) {
  registry.Add(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &PFInterfaceSuite());
  registry.Add(kAEGPLayerSuite, kAEGPLayerSuiteVersion_15, &LayerSuite());
}

void WithdrawLayerSuites(SuiteRegistry& registry) {
  registry.Remove(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
  registry.Remove(kAEGPLayerSuite, kAEGPLayerSuiteVersion_15);
}

}  // namespace refhost
