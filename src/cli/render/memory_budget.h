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

// How many of `jobs` frame jobs fit in `limit` with everything a run holds at once: per job its
// worlds, its footage frame and two finished frames waiting for the slowest output; once, the
// picture layer, the footage's decode buffer and each video encoder's raw frame. At least 1 (a
// single frame was held to the limit by CheckFrameMemory).
int JobsWithinMemory(const refhost::FrameSettings& settings, bool picture_layer, bool footage,
                     int video_outputs, int jobs, const MemoryLimit& limit);

}  // namespace metronova_cli
