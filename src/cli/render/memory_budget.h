// What one frame of a render may cost in memory: the layer read from a file, the worlds the
// host makes and the rows a writer holds, counted before any of them is allocated.
#pragma once

#include <string>

#include "cli/options/render_settings.h"
#include "refhost/render.h"

namespace metronova_cli {

// Raises an input Error, naming the parts and the limit, when a frame of `settings` (its layer
// read from `layer_file`, empty for none) would take more than `limit`.
void CheckFrameMemory(const refhost::FrameSettings& settings, const std::string& layer_file,
                      const MemoryLimit& limit);

}  // namespace metronova_cli
