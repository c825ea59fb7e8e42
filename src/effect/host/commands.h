// The handlers EffectMain dispatches to.
#pragma once

#include "effect/params/param_table.h"  // SetupParameters
#include "hostapi/ae_suites.h"

namespace metronova {

PF_Err ShowAbout(PF_InData* in_data, PF_OutData* out_data);
PF_Err GlobalSetup(PF_OutData* out_data);
// Render receives its parameters from the host; the two smart commands get no array and check out
// what they need through in_data.
PF_Err Render(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err SmartPreRender(PF_InData* in_data, PF_PreRenderExtra* extra);
PF_Err SmartRender(PF_InData* in_data, PF_SmartRenderExtra* extra);

}  // namespace metronova
