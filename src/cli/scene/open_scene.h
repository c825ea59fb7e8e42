// The host a command works on: the module loaded and set up, the scene's options applied.
#pragma once

#include <memory>

#include "cli/options/scene_options.h"
#include "refhost/host.h"

namespace metronova_cli {

// Loads the module, registers it, runs global and parameter setup (with the add_param fault of
// --fault applied), then applies the scene: layer size and offset, current time, the tempo map,
// --set values and --key keyframes (which override what the tempo map set) and the remaining
// faults; then warns about the tempo map. Raises an input Error for bad option values and a
// runtime Error when the module fails a command.
std::unique_ptr<refhost::Host> OpenScene(const SceneOptions& options, const Scene& scene);

}  // namespace metronova_cli
