// The layer the effect is applied to, as the AEGP suites describe it: the effect's layer handle
// and the layer's start in the composition.
#pragma once

#include <atomic>

#include "hostapi/ae_suites.h"

namespace refhost {

class SuiteRegistry;

struct LayerModel {
  // How AEGP_GetEffectLayer answers (the last two are fault injection).
  enum class EffectLayer {
    kPresent,
    kMissing,     // an error and no handle
    kNullHandle,  // success, but a null handle
  };
  EffectLayer effect_layer = EffectLayer::kPresent;

  // The layer's start in the composition, as AEGP_GetLayerOffset reports it. A scale of 0 is
  // fault injection.
  A_Time offset{0, 1};

  mutable std::atomic<long> effect_layer_queries{0};
  mutable std::atomic<long> offset_queries{0};

  // Sets the offset to `seconds` rounded to the nearest tick of `scale` (1000 when 0).
  void SetOffsetSeconds(double seconds, A_u_long scale);
};

// The error both suite functions return when they cannot answer.
inline constexpr A_Err kLayerQueryError = PF_Err_BAD_CALLBACK_PARAM;

// Offers "AEGP PF Interface Suite" v1 and "AEGP Layer Suite" v15. Their functions serve the
// LayerModel of the host the effect_ref belongs to.
void OfferLayerSuites(SuiteRegistry& registry);
void WithdrawLayerSuites(SuiteRegistry& registry);

const AEGP_PFInterfaceSuite1& PFInterfaceSuite();
const AEGP_LayerSuite15& LayerSuite();

}  // namespace refhost
