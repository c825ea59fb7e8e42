// The render's last stages: the clip rendered into every output, then the outputs finished.
#pragma once

#include <memory>
#include <vector>

#include "cli/outputs/output.h"
#include "cli/render/clip_render.h"

namespace metronova_cli {

using Outputs = std::vector<std::unique_ptr<Output>>;

// Renders every frame of `plan` (its check set; its writers are set here) into every output:
// frames in any order to those that take them so, on the frame's own job; in order to the others,
// on this thread. Then commits each output. On any failure every output is aborted (nothing is
// left under its name that was not there) and the failure raised.
void RenderIntoOutputs(refhost::Host& host, ClipPlan plan, Outputs& outputs);

}  // namespace metronova_cli
