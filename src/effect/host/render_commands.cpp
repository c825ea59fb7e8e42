#include "effect/host/commands.h"

namespace metronova {

// Placeholders until the render paths land.
PF_Err Render(PF_InData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }
PF_Err SmartPreRender(PF_InData*, PF_PreRenderExtra*) { return PF_Err_NONE; }
PF_Err SmartRender(PF_InData*, PF_SmartRenderExtra*) { return PF_Err_NONE; }

}  // namespace metronova
