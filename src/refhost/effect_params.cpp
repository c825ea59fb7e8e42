/*
 * Serves the effect's parameter callbacks from the store of the host behind each call's
 * effect_ref, and drives the two exchanges that use them. SetupParams sends the setup command,
 * during which the effect can register parameters through add_param. ParamCheckout then borrows
 * parameters through the callbacks in in_data and returns them when destroyed.
 */
#include "refhost/effect_params.h"

#include "refhost/host.h"
#include "refhost/param_store.h"

namespace refhost {
namespace {

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Host& host = Host::FromEffectRef(effect_ref);
  // Runs before Add, so if it throws, this call has registered nothing.
  ThrowAs(host.throwing_callbacks().add_param);
  return host.params().Add(index, def);
}

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                     A_long time_step, A_u_long time_scale, PF_ParamDef* param) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return Host::FromEffectRef(effect_ref)
      .params()
      .Checkout(index, what_time, time_step, time_scale, param);
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return Host::FromEffectRef(effect_ref).params().Checkin(param);
}

}  // namespace

void InstallParamCallbacks(PF_InteractCallbacks& callbacks) {
  callbacks.add_param = &AddParam;
  callbacks.checkout_param = &CheckoutParam;
  callbacks.checkin_param = &CheckinParam;
}

ParamsSetupResult SetupParams(Host& host) {
  ParamsSetupResult result;
  host.params().Clear();
  PF_InData in_data = host.MakeInData();
  const PF_OutData handed = Host::MakeOutData();
  // The untouched copy in handed is the baseline: num_params is reported only if it differs, so
  // rewriting the handed value looks like not setting it.
  PF_OutData out_data = handed;
  CommandResult call = host.Call(PF_Cmd_PARAMS_SETUP, in_data, out_data);
  result.err = call.err;
  result.violations = std::move(call.violations);
  if (out_data.num_params != handed.num_params) result.num_params = out_data.num_params;
  result.add_param_calls = host.params().add_param_calls();
  if (result.err == PF_Err_NONE) result.count_check = host.params().CheckParamCount(out_data.num_params);
  return result;
}

// defs_ gets its full size here and must not be resized, since pointers_ holds addresses into it.
// With count 3, indices 1 and 2 are checked out; entry 0 stays null without counting as failed.
ParamCheckout::ParamCheckout(PF_InData& in_data, int count)
    : in_data_(in_data), defs_(std::size_t(count)), pointers_(std::size_t(count), nullptr) {
  const A_long step = in_data.time_step > 0 ? in_data.time_step : 1;
  for (int i = 1; i < count; ++i) {
    if (in_data.inter.checkout_param(in_data.effect_ref, i, in_data.current_time, step,
                                     in_data.time_scale, &defs_[std::size_t(i)]) == PF_Err_NONE) {
      pointers_[std::size_t(i)] = &defs_[std::size_t(i)];
    } else {
      ++failed_;
    }
  }
}

// Uses in_data_ by reference, so the caller's PF_InData must outlive this object.
ParamCheckout::~ParamCheckout() {
  for (PF_ParamDef* p : pointers_) {
    if (p != nullptr) in_data_.inter.checkin_param(in_data_.effect_ref, p);
  }
}

}  // namespace refhost
