#include "effect/host/commands.h"

namespace metronova {

// Placeholder until the parameter table lands.
PF_Err SetupParameters(PF_InData*, PF_OutData*) { return PF_Err_NONE; }

}  // namespace metronova
