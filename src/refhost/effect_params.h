// The parameter side of the host's conversation with the effect: the interaction callbacks
// add_param, checkout_param and checkin_param served from the host's ParamStore, the parameter
// setup command, and a whole-panel checkout as the render commands make it.
#pragma once

#include <string>
#include <vector>

#include "hostapi/ae_effect.h"

namespace refhost {

class Host;

// Points add_param, checkout_param and checkin_param at the ParamStore of the host that the
// effect_ref of each call belongs to.
void InstallParamCallbacks(PF_InteractCallbacks& callbacks);

struct ParamsSetupResult {
  PF_Err err = PF_Err_NONE;          // what PF_Cmd_PARAMS_SETUP returned
  std::vector<std::string> violations;  // PF_OutData fields written that it may not write
  A_long num_params = 0;  // as the effect left it in PF_OutData (0 when not set)
  PF_Err count_check = PF_Err_NONE;  // num_params against the panel, when the setup succeeded
  int add_param_calls = 0;
};

// Sends PF_Cmd_PARAMS_SETUP to a fresh panel.
ParamsSetupResult SetupParams(Host& host);

// Every parameter checked out at in_data's current time through in_data's callbacks, as a
// render command holds them; an entry whose checkout failed is null. Checks all back in.
class ParamCheckout {
 public:
  ParamCheckout(PF_InData& in_data, int count);
  ~ParamCheckout();
  ParamCheckout(const ParamCheckout&) = delete;
  ParamCheckout& operator=(const ParamCheckout&) = delete;

  PF_ParamDef** data() { return pointers_.data(); }
  int failed() const { return failed_; }

 private:
  PF_InData& in_data_;
  std::vector<PF_ParamDef> defs_;
  std::vector<PF_ParamDef*> pointers_;
  int failed_ = 0;
};

}  // namespace refhost
